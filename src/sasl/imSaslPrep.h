// SASLprep (RFC 4013), the preparation SCRAM applies to user names and
// passwords so that the same text typed on any system gives the same bytes:
// non-ASCII spaces become spaces, characters that mean nothing are dropped,
// NFKC; control characters, private-use and other prohibited characters,
// and text that breaks the bidirectional rules, are refused. Strings are
// prepared as queries: code points unassigned in Unicode 3.2 pass.
#pragma once

#include "nsString.h"

// False when `aUtf8` cannot be prepared; `aPrepared` is then unchanged.
bool imSaslPrep(const nsACString& aUtf8, nsACString& aPrepared);
