// The process's limit on open descriptors, which caps how many connections
// it can hold. The soft limit is commonly far below the hard one (1,024
// against 524,288 on many systems) for the sake of programs that use
// select(); the transports here wait with epoll and are not bound by it.
#pragma once

#include <sys/resource.h>

// Raises the soft limit (RLIMIT_NOFILE) to the hard one, as servers do at
// start; unless the platform setting network.raise_descriptor_limit is
// "false". Answers the soft limit in force afterwards. A limit that cannot
// be raised is left as it was.
rlim_t NS_RaiseDescriptorLimit();

// The same, done once per process: the transport service calls it when it
// is first made.
void NS_RaiseDescriptorLimitOnce();
