// The one call of Gnulib's UTF-8 functions that Libidn's stringprep makes,
// compiled from the copy of Gnulib in Libidn's sources.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Null when the `n` bytes at `s` are well-formed UTF-8, else where they stop
// being.
const uint8_t* u8_check(const uint8_t* s, size_t n);
