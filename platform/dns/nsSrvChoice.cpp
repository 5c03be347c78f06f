#include "nsSrvChoice.h"

#include <algorithm>
#include <random>

namespace {

// The target as a host name: "." (which the resolver may hand over as an
// empty name) stays empty, any other name loses its trailing dot.
std::string HostOf(const std::string& aTarget) {
  if (!aTarget.empty() && aTarget.back() == '.') return aTarget.substr(0, aTarget.size() - 1);
  return aTarget;
}

// The records that name a host, their hosts without the trailing dot.
nsresult UsableTargets(std::span<const nsSrvTarget> aRecords, std::vector<nsSrvTarget>& aUsable) {
  if (aRecords.empty()) return NS_ERROR_UNKNOWN_HOST;
  for (const nsSrvTarget& record : aRecords) {
    nsSrvTarget target = record;
    target.host = HostOf(record.host);
    if (!target.host.empty()) aUsable.push_back(std::move(target));
  }
  return aUsable.empty() ? NS_ERROR_DNS_SERVICE_NOT_OFFERED : NS_OK;
}

// The index of one of `aIndices`, each as likely as the others.
size_t PickEvenly(const std::vector<size_t>& aIndices, const nsSrvDraw& aDraw) {
  const uint32_t last = static_cast<uint32_t>(aIndices.size() - 1);
  return aIndices[std::min(aDraw(0, last), last)];
}

// The index in `aUsable` (not empty) of the record tried next: among those
// of the lowest priority, a draw by weight.
size_t ChooseIndex(const std::vector<nsSrvTarget>& aUsable, const nsSrvDraw& aDraw) {
  const uint16_t lowest =
      std::min_element(aUsable.begin(), aUsable.end(), [](const auto& aLeft, const auto& aRight) {
        return aLeft.priority < aRight.priority;
      })->priority;
  std::vector<size_t> weighted;
  std::vector<size_t> unweighted;
  uint32_t total = 0;
  for (size_t i = 0; i < aUsable.size(); ++i) {
    if (aUsable[i].priority != lowest) continue;
    if (aUsable[i].weight == 0) {
      unweighted.push_back(i);
    } else {
      weighted.push_back(i);
      total += aUsable[i].weight;
    }
  }

  if (total == 0) return PickEvenly(unweighted, aDraw);
  // The records of weight 0 stand first with a running sum of 0, so they
  // share the one draw of 0 and are chosen rarely. Without them the draw
  // starts at 1: a draw of 0 would otherwise go to the first weighted record
  // and favour it beyond its weight.
  const uint32_t draw = aDraw(unweighted.empty() ? 1 : 0, total);
  if (draw == 0) return PickEvenly(unweighted, aDraw);
  // The last record takes what the others' running sums leave.
  uint32_t runningSum = 0;
  for (size_t i = 0; i + 1 < weighted.size(); ++i) {
    runningSum += aUsable[weighted[i]].weight;
    if (runningSum >= draw) return weighted[i];
  }
  return weighted.back();
}

}  // namespace

nsresult NS_ChooseSrvTarget(std::span<const nsSrvTarget> aRecords, const nsSrvDraw& aDraw,
                            nsSrvTarget& aChosen) {
  std::vector<nsSrvTarget> usable;
  const nsresult rv = UsableTargets(aRecords, usable);
  if (NS_FAILED(rv)) return rv;
  aChosen = usable[ChooseIndex(usable, aDraw)];
  return NS_OK;
}

nsresult NS_OrderSrvTargets(std::span<const nsSrvTarget> aRecords, const nsSrvDraw& aDraw,
                            std::vector<nsSrvTarget>& aOrdered) {
  aOrdered.clear();
  std::vector<nsSrvTarget> left;
  const nsresult rv = UsableTargets(aRecords, left);
  if (NS_FAILED(rv)) return rv;
  while (!left.empty()) {
    const size_t next = ChooseIndex(left, aDraw);
    aOrdered.push_back(std::move(left[next]));
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(next));
  }
  return NS_OK;
}

uint32_t NS_DrawSrvRandom(uint32_t aLow, uint32_t aHigh) {
  static std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(),
                       device(), device(), device(), device()};
    return std::mt19937(seed);
  }();
  return std::uniform_int_distribution<uint32_t>(aLow, aHigh)(generator);
}
