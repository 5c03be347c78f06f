// The SRV records of a DNS reply, as c-ares parses them, after a check of
// what c-ares would keep: c-ares 1.18 expands a target name however long it
// is, so a reply of 64 KiB whose records all point at one name of 60 KiB
// would hold gigabytes of names.
#pragma once

#include <cstddef>
#include <vector>

#include "nsError.h"
#include "nsSrvChoice.h"

// A name on the wire takes at most 255 bytes (RFC 1035, 3.1).
constexpr size_t NS_MAX_WIRE_NAME_LENGTH = 255;

// The records of the answer in `aReply` (the whole DNS message, `aLength`
// bytes), in the order of the answer. A reply c-ares cannot parse fails
// with c-ares's status turned into an nsresult, as does one with a target
// name longer than a name can be (NS_ERROR_FAILURE, as for a malformed
// reply).
nsresult NS_ParseSrvReply(const unsigned char* aReply, int aLength,
                          std::vector<nsSrvTarget>& aRecords);

// c-ares's status as the service reports it.
nsresult NS_DNSStatusOf(int aAresStatus);
