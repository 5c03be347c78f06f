// Base64 of the SASL payloads: the standard alphabet with "=" padding,
// written without line breaks. Decoding accepts missing padding and refuses
// any character outside the alphabet, white space included; a lone "="
// reads as empty.
#pragma once

#include "nsString.h"

bool imSaslEncodeBase64(const nsACString& aBytes, nsACString& aText);
bool imSaslDecodeBase64(const nsACString& aText, nsACString& aBytes);
