// How long to wait before connecting again: twice as long after each
// failure, up to a cap, with jitter so that many clients that lost the
// same server do not all come back at the same moment.
#pragma once

#include <chrono>
#include <functional>

class Backoff {
 public:
  // `aRandom` gives numbers in [0, 1).
  Backoff(std::chrono::milliseconds aFirst, std::chrono::milliseconds aCap,
          std::function<double()> aRandom);

  // The wait before the next attempt: a time between half the attempt's
  // step and the step, where the step starts at `aFirst` and doubles with
  // each attempt until it reaches `aCap`.
  std::chrono::milliseconds Next();
  // The number of the attempt that Next's wait leads to, from 1.
  int Attempt() const { return mAttempts; }
  // A session came up: the next failure starts again from the first step.
  void Reset() { mAttempts = 0; }

 private:
  std::chrono::milliseconds mFirst;
  std::chrono::milliseconds mCap;
  std::function<double()> mRandom;
  int mAttempts = 0;
};
