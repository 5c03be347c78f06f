// NSPR's formatted printing and scanning, for Windows builds: the C
// library's, which reads and writes the conversions the module uses
// ("%d", "%u", "%x", "%02x", "%s", "%f") as NSPR does.
#pragma once

#include "prtypes.h"

// Writes at most `aLength` bytes, the terminating zero included, and
// returns how many characters were written before it.
PRUint32 PR_snprintf(char* aOut, PRUint32 aLength, const char* aFormat, ...)
    __attribute__((format(gnu_printf, 3, 4)));

// The number of conversions stored, or -1 when the input ended first.
PRInt32 PR_sscanf(const char* aText, const char* aFormat, ...)
    __attribute__((format(gnu_scanf, 2, 3)));
