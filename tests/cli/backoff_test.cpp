// The waits between attempts to connect again.
#include <gtest/gtest.h>

#include "Backoff.h"

namespace {

using std::chrono::milliseconds;

struct Waits {
  const char* name;
  double random;  // what the random source always gives
  std::vector<long> waits;
};

class BackoffTable : public ::testing::TestWithParam<Waits> {};

TEST_P(BackoffTable, DoublesUpToTheCapWithJitter) {
  Backoff backoff(milliseconds(1000), milliseconds(8000), [&] { return GetParam().random; });
  std::vector<long> waits;
  for (size_t i = 0; i < GetParam().waits.size(); ++i) {
    waits.push_back(backoff.Next().count());
    EXPECT_EQ(static_cast<int>(i + 1), backoff.Attempt());
  }
  EXPECT_EQ(GetParam().waits, waits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackoffTable,
    ::testing::Values(Waits{"Shortest", 0.0, {500, 1000, 2000, 4000, 4000, 4000}},
                      Waits{"Middle", 0.5, {750, 1500, 3000, 6000, 6000}},
                      Waits{"Longest", 0.999999, {999, 1999, 3999, 7999, 7999}},
                      // A source that strays out of [0, 1) cannot push past the step.
                      Waits{"SourceOutOfRange", 7.0, {1000, 2000, 4000, 8000}}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST(Backoff, ResetStartsAgainFromTheFirstStep) {
  Backoff backoff(milliseconds(1000), milliseconds(60000), [] { return 0.0; });
  backoff.Next();
  backoff.Next();
  backoff.Next();
  backoff.Reset();
  EXPECT_EQ(500, backoff.Next().count());
  EXPECT_EQ(1, backoff.Attempt());
}

TEST(Backoff, ManyAttemptsStayAtTheCap) {
  Backoff backoff(milliseconds(1000), milliseconds(60000), [] { return 0.5; });
  milliseconds last{};
  for (int i = 0; i < 200; ++i) last = backoff.Next();
  EXPECT_EQ(45000, last.count());
}

}  // namespace
