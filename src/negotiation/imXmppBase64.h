// Base64 of the SASL payloads: the standard alphabet with "=" padding,
// written without line breaks. Decoding accepts missing padding and refuses
// any character outside the alphabet, white space included; a lone "="
// reads as empty.
#pragma once

#include "nsString.h"

namespace negotiation {

bool EncodeBase64(const nsACString& aBytes, nsACString& aText);
bool DecodeBase64(const nsACString& aText, nsACString& aBytes);

}  // namespace negotiation
