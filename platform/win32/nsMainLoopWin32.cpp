// The main thread's loop for Windows builds, which have no Asio: a queue of
// runnables that the host runs with NS_ProcessPendingEvents or
// NS_ProcessEventsUntil. The thread that first asks for it is the main
// thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "nsIThread.h"
#include "nsMainLoop.h"

namespace {

struct MainQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<nsIRunnable*> events;
  std::thread::id thread = std::this_thread::get_id();
};

MainQueue& Queue() {
  static auto* queue = new MainQueue;
  return *queue;
}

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
    MainQueue& queue = Queue();
    std::lock_guard lock(queue.mutex);
    queue.events.push_back(aEvent);
    queue.ready.notify_one();
    return NS_OK;
  }
  nsresult IsOnCurrentThread(PRBool* aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = NS_IsMainThread();
    return NS_OK;
  }
};

// Waits until an event is queued or `aDeadline` has passed; runs it and
// answers whether one ran.
bool RunOne(std::chrono::steady_clock::time_point aDeadline) {
  MainQueue& queue = Queue();
  nsIRunnable* event = nullptr;
  {
    std::unique_lock lock(queue.mutex);
    if (!queue.ready.wait_until(lock, aDeadline, [&] { return !queue.events.empty(); })) {
      return false;
    }
    event = queue.events.front();
    queue.events.pop_front();
  }
  event->Run();
  event->Release();
  return true;
}

}  // namespace

bool NS_IsMainThread() { return std::this_thread::get_id() == Queue().thread; }

nsresult NS_GetMainThread(nsIThread** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  static MainThread thread;
  Queue();
  *aResult = &thread;
  return NS_OK;
}

size_t NS_ProcessPendingEvents() {
  size_t ran = 0;
  while (RunOne(std::chrono::steady_clock::now())) ++ran;
  return ran;
}

bool NS_ProcessEventsUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!aDone()) {
    if (!RunOne(deadline)) return aDone();
  }
  return true;
}
