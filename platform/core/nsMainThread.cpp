#include <asio.hpp>
#include <thread>

#include "nsIThread.h"
#include "nsMainLoop.h"

namespace {

struct MainLoop {
  asio::io_context context;
  // Keeps the loop waiting for work instead of returning when it is idle.
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::thread::id thread = std::this_thread::get_id();
};

MainLoop& Loop() {
  static MainLoop* loop = new MainLoop;
  return *loop;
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
    asio::post(Loop().context, [aEvent] {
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

asio::io_context& NS_GetMainLoop() { return Loop().context; }

bool NS_IsMainThread() { return std::this_thread::get_id() == Loop().thread; }

nsresult NS_GetMainThread(nsIThread** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  static MainThread thread;
  Loop();
  *aResult = &thread;
  return NS_OK;
}

size_t NS_ProcessPendingEvents() {
  auto& context = Loop().context;
  if (context.stopped()) context.restart();
  return context.poll();
}

bool NS_ProcessEventsUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout) {
  auto& context = Loop().context;
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (!aDone()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return aDone();
    if (context.stopped()) context.restart();
    context.run_one_for(deadline - now);
  }
  return true;
}
