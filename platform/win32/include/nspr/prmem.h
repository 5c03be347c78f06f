// NSPR's memory release, for Windows builds: what the Base64 calls
// allocate comes from the C library's heap.
#pragma once

#include <cstdlib>

inline void PR_Free(void* aMemory) { std::free(aMemory); }
