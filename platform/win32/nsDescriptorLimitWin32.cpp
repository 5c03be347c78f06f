// net's nsDescriptorLimit.h on Windows builds: Windows sets no limit on a
// process's sockets below what its memory allows, so there is nothing to
// raise.
#include <cstdint>

#include "nsDescriptorLimit.h"

uint64_t NS_RaiseDescriptorLimit() { return UINT64_MAX; }

void NS_RaiseDescriptorLimitOnce() {}
