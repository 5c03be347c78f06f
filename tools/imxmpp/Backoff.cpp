#include "Backoff.h"

#include <algorithm>

Backoff::Backoff(std::chrono::milliseconds aFirst, std::chrono::milliseconds aCap,
                 std::function<double()> aRandom)
    : mFirst(aFirst), mCap(std::max(aFirst, aCap)), mRandom(std::move(aRandom)) {}

std::chrono::milliseconds Backoff::Next() {
  std::chrono::milliseconds step = mFirst;
  for (int i = 0; i < mAttempts && step < mCap; ++i) step *= 2;
  step = std::min(step, mCap);
  ++mAttempts;
  const double fraction = std::clamp(mRandom(), 0.0, 1.0);
  return step / 2 + std::chrono::milliseconds(static_cast<long>(fraction * (step.count() / 2)));
}
