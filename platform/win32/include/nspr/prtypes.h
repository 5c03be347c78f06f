// The NSPR basic types the platform's headers use, for Windows builds:
// Debian's NSPR has no Windows build, and these few names are all that the
// Windows part of the platform needs of it.
#pragma once

#include <cstdint>

typedef int PRIntn;
typedef PRIntn PRBool;
typedef int32_t PRInt32;
typedef uint32_t PRUint32;

#define PR_TRUE 1
#define PR_FALSE 0

typedef enum { PR_FAILURE = -1, PR_SUCCESS = 0 } PRStatus;
