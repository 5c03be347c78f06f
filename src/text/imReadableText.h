// Words that come from outside (a server's error text, the name of its
// condition), made fit to show a person on one line.
#pragma once

#include <cstddef>
#include <string_view>

#include "nsString.h"

// Appends `aText` to `aTo` until `aTo` holds `aLimit` UTF-16 units, with
// every control character (C0, DEL, C1, and the line and paragraph
// separators U+2028 and U+2029) as a space; false once the limit is
// reached and something was left out. A cut never separates the two
// halves of a surrogate pair.
bool imAppendReadable(std::u16string_view aText, size_t aLimit, nsString& aTo);

// The same for bytes that ought to be UTF-8 but were not checked: the
// result is UTF-8 of at most `aLimit` UTF-16 units, a malformed sequence
// shown as U+FFFD.
nsCString imReadableUTF8(std::string_view aBytes, size_t aLimit);
