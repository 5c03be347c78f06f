// One service (SRV) lookup, from its query to the one answer its listener
// hears.
#pragma once

#include <chrono>
#include <string>

#include "nsIDNSService.h"

// Sends the SRV query for `aName` and hands out the request in `aRequest`.
// From NS_OK on, `aListener` hears exactly one OnLookupComplete on the main
// thread, at the latest when `aLimit` has passed; a failure (the resolver
// cannot be set up) means it never will. Main thread only.
nsresult NS_StartServiceLookup(const std::string& aName, nsIDNSListener* aListener,
                               std::chrono::milliseconds aLimit, nsICancelable** aRequest);
