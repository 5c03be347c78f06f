// PR_CreateThread and PR_JoinThread on Windows threads.
#include <windows.h>
// After windows.h, which it needs.
#include <process.h>

#include <new>

#include "nspr/prthread.h"

struct PRThread {
  HANDLE handle = nullptr;
  void (*start)(void*) = nullptr;
  void* argument = nullptr;
};

namespace {

unsigned __stdcall Run(void* aThread) {
  auto* thread = static_cast<PRThread*>(aThread);
  thread->start(thread->argument);
  return 0;
}

}  // namespace

PRThread* PR_CreateThread(PRThreadType, void (*aStart)(void*), void* aArgument, PRThreadPriority,
                          PRThreadScope, PRThreadState aState, PRUint32 aStackSize) {
  if (!aStart || aState != PR_JOINABLE_THREAD) return nullptr;
  auto* thread = new (std::nothrow) PRThread{nullptr, aStart, aArgument};
  if (!thread) return nullptr;
  thread->handle =
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, aStackSize, Run, thread, 0, nullptr));
  if (!thread->handle) {
    delete thread;
    return nullptr;
  }
  return thread;
}

PRStatus PR_JoinThread(PRThread* aThread) {
  if (!aThread || WaitForSingleObject(aThread->handle, INFINITE) != WAIT_OBJECT_0) {
    return PR_FAILURE;
  }
  CloseHandle(aThread->handle);
  delete aThread;
  return PR_SUCCESS;
}
