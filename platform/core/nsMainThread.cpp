// The main thread's event target and the host's calls that run its loop,
// on whichever loop backend the build links in.
#include "nsIThread.h"
#include "nsMainLoop.h"
#include "nsMainLoopBackend.h"

namespace {

using Clock = nsMainLoopBackend::Clock;

class MainThread final : public nsIThread {
 public:
  nsresult QueryInterface(const nsIID& aIID, void** aResult) override {
    return NS_TableQueryInterface<nsIThread, nsIEventTarget>(this, aIID, aResult);
  }
  // Lives for the whole process.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }

  nsresult Dispatch(nsIRunnable* aEvent, uint32_t) override {
    if (!aEvent) return NS_ERROR_NULL_POINTER;
    aEvent->AddRef();
    NS_GetMainLoopBackend().Post([aEvent] {
      aEvent->Run();
      aEvent->Release();
    });
    return NS_OK;
  }
  nsresult IsOnCurrentThread(PRBool* aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = NS_IsMainThread();
    return NS_OK;
  }
};

}  // namespace

bool NS_IsMainThread() { return std::this_thread::get_id() == NS_GetMainLoopBackend().mThread; }

nsresult NS_GetMainThread(nsIThread** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  static MainThread thread;
  NS_GetMainLoopBackend();
  *aResult = &thread;
  return NS_OK;
}

size_t NS_ProcessPendingEvents() {
  nsMainLoopBackend& loop = NS_GetMainLoopBackend();
  size_t ran = 0;
  while (loop.PollOne()) ++ran;
  return ran;
}

bool NS_ProcessEventsUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout) {
  nsMainLoopBackend& loop = NS_GetMainLoopBackend();
  // The longest times (milliseconds::max() for "no limit") would overflow
  // the clock's nanoseconds and fall in the past: they end at the clock's
  // end instead.
  const auto now = Clock::now();
  const auto room =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  const auto deadline = aTimeout >= room ? Clock::time_point::max() : now + aTimeout;
  while (!aDone()) {
    if (Clock::now() >= deadline) return aDone();
    loop.RunOneUntil(deadline);
  }
  return true;
}
