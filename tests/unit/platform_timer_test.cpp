// The main loop's timer on the real clock: it fires once, on the main
// thread, never before its time; re-arming moves its time either way, and
// Cancel keeps it from firing. Delays are short and only the earliest
// moment is checked, never how late a busy machine lets it fire.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "RunMainLoopUntil.h"
#include "nsComponentManager.h"
#include "nsIThread.h"
#include "nsITimer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Recorder final : public nsITimerCallback {
 public:
  NS_DECL_ISUPPORTS
  std::vector<Clock::time_point> fired;
  bool onMainThread = true;
  // Runs inside Notify, after it is recorded.
  std::function<void(nsITimer*)> then;

  nsresult Notify(nsITimer* aTimer) override {
    fired.push_back(Clock::now());
    onMainThread = onMainThread && NS_IsMainThread();
    if (then) then(aTimer);
    return NS_OK;
  }

 private:
  ~Recorder() override = default;
};
NS_IMPL_ISUPPORTS(Recorder, nsITimerCallback)

nsCOMPtr<nsITimer> MakeTimer() {
  nsresult rv = NS_OK;
  nsCOMPtr<nsITimer> timer = do_CreateInstance<nsITimer>(NS_TIMER_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  return timer;
}

// Runs the loop for `aTime`, whatever happens in it.
void RunFor(milliseconds aTime) {
  RunMainLoopUntil([] { return false; }, aTime);
}

TEST(Timer, FiresOnceOnTheMainThreadNotBeforeItsTime) {
  nsCOMPtr<nsITimer> timer = MakeTimer();
  nsCOMPtr<Recorder> recorder = new Recorder;
  const auto armed = Clock::now();
  ASSERT_EQ(NS_OK, timer->InitWithCallback(recorder, 40, nsITimer::TYPE_ONE_SHOT));
  ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder->fired.empty(); }, milliseconds(5000)));
  RunFor(milliseconds(60));
  ASSERT_EQ(1u, recorder->fired.size());
  EXPECT_GE(recorder->fired[0] - armed, milliseconds(40));
  EXPECT_TRUE(recorder->onMainThread);
}

struct RearmCase {
  const char* name;
  uint32_t first;
  // Re-armed this long after the first arming, for this delay.
  uint32_t after;
  uint32_t second;
};

class TimerRearmTest : public ::testing::TestWithParam<RearmCase> {};

TEST_P(TimerRearmTest, TheLastArmingDecides) {
  const RearmCase& row = GetParam();
  nsCOMPtr<nsITimer> timer = MakeTimer();
  nsCOMPtr<Recorder> early = new Recorder;
  nsCOMPtr<Recorder> late = new Recorder;
  ASSERT_EQ(NS_OK, timer->InitWithCallback(early, row.first, nsITimer::TYPE_ONE_SHOT));
  RunFor(milliseconds(row.after));
  const auto rearmed = Clock::now();
  ASSERT_EQ(NS_OK, timer->InitWithCallback(late, row.second, nsITimer::TYPE_ONE_SHOT));
  ASSERT_TRUE(RunMainLoopUntil([&] { return !late->fired.empty(); }, milliseconds(5000)));
  RunFor(milliseconds(row.first + 20));
  EXPECT_TRUE(early->fired.empty());
  ASSERT_EQ(1u, late->fired.size());
  EXPECT_GE(late->fired[0] - rearmed, milliseconds(row.second));
}

INSTANTIATE_TEST_SUITE_P(Rows, TimerRearmTest,
                         ::testing::Values(RearmCase{"Later", 30, 10, 60},
                                           RearmCase{"Earlier", 200, 0, 20},
                                           RearmCase{"Again", 30, 10, 30}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(Timer, CancelledNeverFiresAndLetsGoOfTheCallback) {
  nsCOMPtr<nsITimer> timer = MakeTimer();
  nsCOMPtr<Recorder> recorder = new Recorder;
  ASSERT_EQ(NS_OK, timer->InitWithCallback(recorder, 20, nsITimer::TYPE_ONE_SHOT));
  ASSERT_EQ(NS_OK, timer->Cancel());
  // The test's reference and this one: the timer holds none.
  EXPECT_EQ(2u, recorder->AddRef());
  recorder->Release();
  RunFor(milliseconds(60));
  EXPECT_TRUE(recorder->fired.empty());
  EXPECT_EQ(NS_OK, timer->Cancel());
}

TEST(Timer, FiresWhenItsOwnerHasLetGo) {
  nsCOMPtr<Recorder> recorder = new Recorder;
  {
    nsCOMPtr<nsITimer> timer = MakeTimer();
    ASSERT_EQ(NS_OK, timer->InitWithCallback(recorder, 5, nsITimer::TYPE_ONE_SHOT));
  }
  ASSERT_TRUE(RunMainLoopUntil([&] { return !recorder->fired.empty(); }, milliseconds(5000)));
  // Fired, the timer lets go of the callback and of itself.
  RunFor(milliseconds(10));
  EXPECT_EQ(2u, recorder->AddRef());
  recorder->Release();
}

TEST(Timer, CanBeArmedAgainFromItsCallback) {
  nsCOMPtr<nsITimer> timer = MakeTimer();
  nsCOMPtr<Recorder> recorder = new Recorder;
  recorder->then = [&](nsITimer* aTimer) {
    if (recorder->fired.size() < 3) aTimer->InitWithCallback(recorder, 5, nsITimer::TYPE_ONE_SHOT);
  };
  ASSERT_EQ(NS_OK, timer->InitWithCallback(recorder, 5, nsITimer::TYPE_ONE_SHOT));
  ASSERT_TRUE(RunMainLoopUntil([&] { return recorder->fired.size() == 3; }, milliseconds(5000)));
  RunFor(milliseconds(30));
  EXPECT_EQ(3u, recorder->fired.size());
  recorder->then = nullptr;
}

TEST(Timer, RefusesWhatItCannotDo) {
  nsCOMPtr<nsITimer> timer = MakeTimer();
  nsCOMPtr<Recorder> recorder = new Recorder;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, timer->InitWithCallback(nullptr, 5, nsITimer::TYPE_ONE_SHOT));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, timer->InitWithCallback(recorder, 5, 1));
  RunFor(milliseconds(20));
  EXPECT_TRUE(recorder->fired.empty());
}

}  // namespace
