// The main thread's loop on Windows builds, which have no Asio: a queue of
// handlers and a condition variable that wakes the main thread when one is
// queued.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "nsMainLoopBackend.h"

namespace {

class QueueMainLoop final : public nsMainLoopBackend {
 public:
  void Post(std::function<void()> aHandler) override {
    std::lock_guard lock(mMutex);
    mHandlers.push_back(std::move(aHandler));
    mReady.notify_one();
  }
  bool PollOne() override { return RunOneUntil(Clock::now()); }
  bool RunOneUntil(Clock::time_point aDeadline) override {
    std::function<void()> handler;
    {
      std::unique_lock lock(mMutex);
      if (!mReady.wait_until(lock, aDeadline, [&] { return !mHandlers.empty(); })) return false;
      handler = std::move(mHandlers.front());
      mHandlers.pop_front();
    }
    handler();
    return true;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mReady;
  std::deque<std::function<void()>> mHandlers;
};

}  // namespace

nsMainLoopBackend& NS_GetMainLoopBackend() {
  static auto* loop = new QueueMainLoop;
  return *loop;
}
