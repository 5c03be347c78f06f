// The timer on the Asio loop. Re-arming for a later time, which a
// keep-alive does on every read, only moves the deadline: the wait under
// way, when it ends early, waits again for the rest.
#include <asio/steady_timer.hpp>

#include "nsITimer.h"
#include "nsMainLoopAsio.h"
#include "nsPlatformComponents.h"

namespace {

using Clock = asio::steady_timer::clock_type;

class nsTimer final : public nsITimer {
 public:
  NS_DECL_ISUPPORTS

  nsresult InitWithCallback(nsITimerCallback* aCallback, uint32_t aDelayMs,
                            uint32_t aType) override {
    if (!aCallback) return NS_ERROR_NULL_POINTER;
    if (aType != TYPE_ONE_SHOT) return NS_ERROR_INVALID_ARG;
    mCallback = aCallback;
    mDeadline = Clock::now() + std::chrono::milliseconds(aDelayMs);
    if (!mWaiting || mWaitExpiry > mDeadline) Wait();
    return NS_OK;
  }

  nsresult Cancel() override {
    // A handler already queued finds its generation stale.
    ++mGeneration;
    mWaiting = false;
    mTimer.cancel();
    mCallback = nullptr;
    return NS_OK;
  }

 private:
  ~nsTimer() override = default;

  void Wait() {
    const uint64_t generation = ++mGeneration;
    mTimer.expires_at(mDeadline);
    mWaitExpiry = mDeadline;
    mWaiting = true;
    // The wait holds the timer, so that a timer its owner let go of while
    // armed still ends its wait cleanly.
    nsCOMPtr<nsTimer> self = this;
    mTimer.async_wait([self, generation](const asio::error_code& aError) {
      self->OnWaitDone(aError, generation);
    });
  }

  void OnWaitDone(const asio::error_code& aError, uint64_t aGeneration) {
    if (aGeneration != mGeneration) return;
    mWaiting = false;
    if (aError || !mCallback) return;
    if (Clock::now() < mDeadline) {
      Wait();
      return;
    }
    const nsCOMPtr<nsITimerCallback> callback = std::move(mCallback);
    callback->Notify(this);
  }

  asio::steady_timer mTimer{NS_GetMainLoop()};
  nsCOMPtr<nsITimerCallback> mCallback;
  Clock::time_point mDeadline;
  // The time the wait under way ends, while mWaiting.
  Clock::time_point mWaitExpiry;
  bool mWaiting = false;
  uint64_t mGeneration = 0;
};

NS_IMPL_ISUPPORTS(nsTimer, nsITimer)

}  // namespace

nsresult NS_NewTimer(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsTimer> timer = new nsTimer;
  return timer->QueryInterface(aIID, aResult);
}
