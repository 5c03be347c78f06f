// The soft limit on open descriptors is raised to the hard one when the
// network starts. Each case runs in a child process of its own, with a
// soft limit lowered first, so that this process keeps its limits and the
// once-per-process raise has not happened yet.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

#include "nsComponentManager.h"
#include "nsDescriptorLimit.h"
#include "nsISocketTransport.h"
#include "nsPlatformSettings.h"

namespace {

constexpr rlim_t kLowered = 256;

rlimit Limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}

// Lowers the soft limit; false when the hard limit leaves no room to see a
// raise.
bool LowerSoftLimit() {
  rlimit limit = Limit();
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= kLowered) return false;
  limit.rlim_cur = kLowered;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

rlim_t Expected() {
  const rlim_t hard = Limit().rlim_max;
  return hard == RLIM_INFINITY ? rlim_t{1} << 20 : hard;
}

class DescriptorLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (Limit().rlim_max != RLIM_INFINITY && Limit().rlim_max <= kLowered) {
      GTEST_SKIP() << "the hard limit is too low to see a raise";
    }
  }
};

TEST_F(DescriptorLimitTest, FirstTransportServiceRaisesTheSoftLimitToTheHardOne) {
  EXPECT_EXIT(
      {
        if (!LowerSoftLimit()) std::exit(2);
        nsCOMPtr<nsISocketTransportService> service =
            do_GetService<nsISocketTransportService>(NS_SOCKETTRANSPORTSERVICE_CID);
        if (!service) std::exit(3);
        std::exit(Limit().rlim_cur == Expected() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DescriptorLimitTest, RaisesOnlyOncePerProcess) {
  EXPECT_EXIT(
      {
        nsCOMPtr<nsISocketTransportService> first =
            do_CreateInstance<nsISocketTransportService>(NS_SOCKETTRANSPORTSERVICE_CID);
        if (!first || !LowerSoftLimit()) std::exit(2);
        nsCOMPtr<nsISocketTransportService> second =
            do_CreateInstance<nsISocketTransportService>(NS_SOCKETTRANSPORTSERVICE_CID);
        std::exit(Limit().rlim_cur == kLowered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DescriptorLimitTest, SettingKeepsTheLimit) {
  EXPECT_EXIT(
      {
        if (!LowerSoftLimit()) std::exit(2);
        NS_SetPlatformSetting("network.raise_descriptor_limit", "false");
        const rlim_t answered = NS_RaiseDescriptorLimit();
        std::exit(answered == kLowered && Limit().rlim_cur == kLowered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(DescriptorLimitTest, AnswersTheLimitInForce) {
  EXPECT_EXIT(
      {
        if (!LowerSoftLimit()) std::exit(2);
        const rlim_t answered = NS_RaiseDescriptorLimit();
        std::exit(answered == Expected() && Limit().rlim_cur == answered ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
