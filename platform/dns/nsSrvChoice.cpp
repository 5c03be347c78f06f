#include "nsSrvChoice.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The target as a host name: "." (which the resolver may hand over as an
// empty name) stays empty, any other name loses its trailing dot.
std::string HostOf(const std::string& aTarget) {
  if (!aTarget.empty() && aTarget.back() == '.') return aTarget.substr(0, aTarget.size() - 1);
  return aTarget;
}

// One of `aTargets`, each as likely as the others.
const nsSrvTarget& PickEvenly(const std::vector<const nsSrvTarget*>& aTargets,
                              const nsSrvDraw& aDraw) {
  const uint32_t last = static_cast<uint32_t>(aTargets.size() - 1);
  return *aTargets[std::min(aDraw(0, last), last)];
}

}  // namespace

nsresult NS_ChooseSrvTarget(std::span<const nsSrvTarget> aRecords, const nsSrvDraw& aDraw,
                            nsSrvTarget& aChosen) {
  if (aRecords.empty()) return NS_ERROR_UNKNOWN_HOST;

  std::vector<nsSrvTarget> usable;
  for (const nsSrvTarget& record : aRecords) {
    nsSrvTarget target = record;
    target.host = HostOf(record.host);
    if (!target.host.empty()) usable.push_back(std::move(target));
  }
  if (usable.empty()) return NS_ERROR_DNS_SERVICE_NOT_OFFERED;

  const uint16_t lowest =
      std::min_element(usable.begin(), usable.end(), [](const auto& aLeft, const auto& aRight) {
        return aLeft.priority < aRight.priority;
      })->priority;
  std::vector<const nsSrvTarget*> weighted;
  std::vector<const nsSrvTarget*> unweighted;
  uint32_t total = 0;
  for (const nsSrvTarget& target : usable) {
    if (target.priority != lowest) continue;
    if (target.weight == 0) {
      unweighted.push_back(&target);
    } else {
      weighted.push_back(&target);
      total += target.weight;
    }
  }

  if (total == 0) {
    aChosen = PickEvenly(unweighted, aDraw);
    return NS_OK;
  }
  // The records of weight 0 stand first with a running sum of 0, so they
  // share the one draw of 0 and are chosen rarely. Without them the draw
  // starts at 1: a draw of 0 would otherwise go to the first weighted record
  // and favour it beyond its weight.
  const uint32_t draw = aDraw(unweighted.empty() ? 1 : 0, total);
  if (draw == 0) {
    aChosen = PickEvenly(unweighted, aDraw);
    return NS_OK;
  }
  // The last record takes what the others' running sums leave.
  uint32_t runningSum = 0;
  for (size_t i = 0; i + 1 < weighted.size(); ++i) {
    runningSum += weighted[i]->weight;
    if (runningSum >= draw) {
      aChosen = *weighted[i];
      return NS_OK;
    }
  }
  aChosen = *weighted.back();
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
