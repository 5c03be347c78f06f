#include "skype/imSkypeTransport.h"

#include <nspr/prthread.h>

#include <chrono>
#include <string>

#include "skype/imSkypeTransportState.h"
#include "skype/imSkypeWindowProc.h"

namespace {

constexpr const char* kAttachMessageName = "SkypeControlAPIAttach";
constexpr const char* kDiscoverMessageName = "SkypeControlAPIDiscover";
// Followed by a new UUID, so that every thread has a class of its own.
constexpr const char* kClassNamePrefix = "Skype-XPCOM-Adapter-";
// A hung window does not hold the discovery up longer than this.
constexpr std::chrono::milliseconds kDiscoveryTimeout{1000};

// The class name and the instance handle are the thread's own: a window
// class belongs to the thread that registers and unregisters it.
bool RegisterWindowClass(std::string& aClassName, nsProcessHandle& aInstance) {
  std::string uuid;
  if (!NS_NewUuidText(uuid)) return false;
  aInstance = NS_OpenOwnProcess();
  if (!aInstance) return false;
  aClassName = kClassNamePrefix + uuid;
  return NS_RegisterWindowClass(aClassName.c_str(), imSkypeWindowProc, aInstance);
}

}  // namespace

std::shared_ptr<imSkypeTransport> imSkypeTransport::Start() {
  std::shared_ptr<imSkypeTransport> transport(new imSkypeTransport);
  if (NS_FAILED(NS_GetMainThread(getter_AddRefs(transport->mOwner)))) return nullptr;
  // The thread's own reference, which it takes over.
  auto* handover = new std::shared_ptr<imSkypeTransport>(transport);
  ++sRunning;
  transport->mThread = PR_CreateThread(PR_USER_THREAD, Run, handover, PR_PRIORITY_NORMAL,
                                       PR_LOCAL_THREAD, PR_JOINABLE_THREAD, 0);
  if (!transport->mThread) {
    --sRunning;
    delete handover;
    return nullptr;
  }
  return transport;
}

void imSkypeTransport::Stop() {
  nsWindowHandle window = 0;
  {
    std::lock_guard lock(mMutex);
    mStopping = true;
    window = mWindow;
  }
  // Only the window's own thread may destroy it; closing it asks that
  // thread to.
  if (window) NS_PostMessage(window, NS_WM_CLOSE, 0, 0);
}

uint32_t imSkypeTransport::Running() { return sRunning; }

void imSkypeTransport::Run(void* aHandover) {
  auto* handover = static_cast<std::shared_ptr<imSkypeTransport>*>(aHandover);
  std::shared_ptr<imSkypeTransport> self = std::move(*handover);
  delete handover;
  self->Transport();
  // The event keeps the record until the main thread has joined this
  // thread, which by then has nothing left to do but end.
  self->mOwner->Dispatch(NS_NewRunnableFunction([self] {
                           PR_JoinThread(self->mThread);
                           --sRunning;
                         }),
                         nsIEventTarget::DISPATCH_NORMAL);
}

void imSkypeTransport::Transport() {
  const uint32_t attach = NS_RegisterWindowMessage(kAttachMessageName);
  const uint32_t discover = NS_RegisterWindowMessage(kDiscoverMessageName);
  if (!attach || !discover) return;
  imSkypeTransportState::sAttachMessage = attach;

  std::string className;
  nsProcessHandle instance = nullptr;
  if (!RegisterWindowClass(className, instance)) {
    NS_CloseProcess(instance);
    return;
  }
  if (const nsWindowHandle window = NS_CreateHiddenWindow(className.c_str(), instance)) {
    imSkypeTransportState::sOwnWindow = window;
    if (Opened(window)) {
      // Once: Skype answers with attach messages, or never when it is not
      // running.
      NS_BroadcastMessage(discover, window, 0, kDiscoveryTimeout);
      // Until the window is destroyed.
      NS_RunMessageLoop();
    } else {
      NS_DestroyWindow(window);
    }
  }
  NS_UnregisterWindowClass(className.c_str(), instance);
  NS_CloseProcess(instance);
}

bool imSkypeTransport::Opened(nsWindowHandle aWindow) {
  std::lock_guard lock(mMutex);
  if (mStopping) return false;
  mWindow = aWindow;
  return true;
}
