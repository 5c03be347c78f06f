#include "WindowThread.h"

#include <memory>

#include "nsIThread.h"
#include "nsMainLoop.h"

namespace {

constexpr uint32_t kRunTask = NS_WM_APP + 0x100;

struct Task {
  std::function<intptr_t()> work;
  intptr_t result = 0;
  std::atomic<bool> done{false};
};

thread_local const WindowThread::Handler* tHandler = nullptr;

intptr_t Procedure(nsWindowHandle aWindow, uint32_t aMessage, uintptr_t aWParam, intptr_t aLParam) {
  if (aMessage == kRunTask) {
    std::unique_ptr<std::shared_ptr<Task>> task(reinterpret_cast<std::shared_ptr<Task>*>(aLParam));
    (*task)->result = (*task)->work();
    (*task)->done = true;
    WakeMainLoop();
    return 0;
  }
  const intptr_t result = (*tHandler)(aWindow, aMessage, aWParam, aLParam);
  if (aMessage == NS_WM_DESTROY) NS_PostQuitMessage();
  return result;
}

}  // namespace

void WakeMainLoop() {
  nsCOMPtr<nsIThread> mainThread;
  NS_GetMainThread(getter_AddRefs(mainThread));
  mainThread->Dispatch(NS_NewRunnableFunction([] {}), nsIEventTarget::DISPATCH_NORMAL);
}

bool WaitOnMainLoop(const std::function<bool()>& aDone) {
  return NS_ProcessEventsUntil(aDone, std::chrono::seconds(20));
}

WindowThread::WindowThread(Handler aHandler) : mHandler(std::move(aHandler)) {
  static std::atomic<int> sCount{0};
  mClassName = "WindowThread-" + std::to_string(++sCount);
  mThread = std::thread([this] { Main(); });
  WaitOnMainLoop([this] { return mWindow != 0 || mEnded; });
}

WindowThread::~WindowThread() { Close(); }

void WindowThread::Main() {
  tHandler = &mHandler;
  nsProcessHandle instance = NS_OpenOwnProcess();
  if (NS_RegisterWindowClass(mClassName.c_str(), Procedure, instance)) {
    mWindow = NS_CreateHiddenWindow(mClassName.c_str(), instance);
    WakeMainLoop();
    if (mWindow) NS_RunMessageLoop();
    NS_UnregisterWindowClass(mClassName.c_str(), instance);
  }
  NS_CloseProcess(instance);
  mEnded = true;
  WakeMainLoop();
}

intptr_t WindowThread::Run(std::function<intptr_t()> aWork) {
  auto task = std::make_shared<Task>();
  task->work = std::move(aWork);
  auto* posted = new std::shared_ptr<Task>(task);
  if (!NS_PostMessage(mWindow, kRunTask, 0, reinterpret_cast<intptr_t>(posted))) {
    delete posted;
    return 0;
  }
  WaitOnMainLoop([&] { return task->done.load(); });
  return task->result;
}

void WindowThread::Close() {
  if (!mThread.joinable()) return;
  NS_PostMessage(mWindow, NS_WM_CLOSE, 0, 0);
  WaitOnMainLoop([this] { return mEnded.load(); });
  mThread.join();
}
