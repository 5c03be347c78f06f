#include "Interrupts.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "nsIThread.h"

void HandleInterrupts(std::function<void()> aHandler) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  nsCOMPtr<nsIThread> mainThread;
  NS_GetMainThread(getter_AddRefs(mainThread));
  std::thread([signals, mainThread, handler = std::move(aHandler)] {
    while (true) {
      int signal = 0;
      if (sigwait(&signals, &signal) != 0) return;
      mainThread->Dispatch(NS_NewRunnableFunction(handler), nsIEventTarget::DISPATCH_NORMAL);
    }
  }).detach();
}
