// Choosing the server of a service lookup among its SRV records, the way
// RFC 2782 orders them: the lowest priority, then a weighted draw.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "nsError.h"

struct nsSrvTarget {
  std::string host;
  uint16_t port = 0;
  uint16_t priority = 0;
  uint16_t weight = 0;
};

// A whole number drawn uniformly from [aLow, aHigh].
using nsSrvDraw = std::function<uint32_t(uint32_t aLow, uint32_t aHigh)>;

// Chooses among `aRecords` (in the order of the answer) and gives the chosen
// one in `aChosen`, its host without the trailing dot. Fails with
// NS_ERROR_UNKNOWN_HOST when there are no records, and with
// NS_ERROR_DNS_SERVICE_NOT_OFFERED when every target is "." (the domain says
// it does not offer the service).
nsresult NS_ChooseSrvTarget(std::span<const nsSrvTarget> aRecords, const nsSrvDraw& aDraw,
                            nsSrvTarget& aChosen);

// Every usable record of `aRecords` in the order RFC 2782 tries them: the
// priorities from the lowest up, and within one priority a weighted draw
// among the records not yet placed, again and again. The first is the one
// NS_ChooseSrvTarget chooses with the same draws. Fails as NS_ChooseSrvTarget
// does.
nsresult NS_OrderSrvTargets(std::span<const nsSrvTarget> aRecords, const nsSrvDraw& aDraw,
                            std::vector<nsSrvTarget>& aOrdered);

// A draw from a generator seeded by the system's random source; for the main
// thread only.
uint32_t NS_DrawSrvRandom(uint32_t aLow, uint32_t aHigh);
