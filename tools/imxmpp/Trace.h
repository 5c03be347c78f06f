// The text of an element for --trace, with every secret replaced: SASL
// payloads and the legacy password or digest never reach the terminal;
// the mechanism names do.
#pragma once

#include <string>

#include "nsIDOMElement.h"

// The element as markup; with `aStartTagOnly` just its start tag, for the
// stream header.
std::string TraceText(nsIDOMElement* aElement, bool aStartTagOnly);
