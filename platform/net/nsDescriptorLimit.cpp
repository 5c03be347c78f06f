#include "nsDescriptorLimit.h"

#include <mutex>

#include "nsPlatformSettings.h"

namespace {
constexpr char kRaiseSetting[] = "network.raise_descriptor_limit";
// Where the hard limit is unlimited, the most descriptors Linux gives a
// process by default (fs.nr_open).
constexpr rlim_t kUnlimitedTarget = rlim_t{1} << 20;
}  // namespace

rlim_t NS_RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (NS_GetPlatformSetting(kRaiseSetting, "") == "false") return limit.rlim_cur;
  const rlim_t target = limit.rlim_max == RLIM_INFINITY ? kUnlimitedTarget : limit.rlim_max;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
    rlimit raised = limit;
    raised.rlim_cur = target;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

void NS_RaiseDescriptorLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { NS_RaiseDescriptorLimit(); });
}
