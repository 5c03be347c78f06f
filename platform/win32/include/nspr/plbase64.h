// NSPR's Base64 calls, for Windows builds, on crypt32's codec.
#pragma once

#include "prtypes.h"

// Encodes `aLength` bytes (all of a zero-terminated text when 0), with
// padding and no line breaks, into `aDest` when it is not null, or into a
// zero-terminated text that PR_Free gives back.
char* PL_Base64Encode(const char* aSource, PRUint32 aLength, char* aDest);

// Decodes `aLength` characters of Base64 (all of a zero-terminated text
// when 0), whose padding may be left out, into `aDest` when it is not null,
// or into memory that PR_Free gives back, zero-terminated. Null for text
// that is not Base64.
char* PL_Base64Decode(const char* aSource, PRUint32 aLength, char* aDest);
