// One transport thread, started by Attach: it registers Skype's window
// messages and a window class of its own, creates a hidden window, asks
// Skype to attach to it, and handles its messages until the window is
// destroyed. The adapter that started it stops it when the adapter goes,
// so that no thread or window outlives the component.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "nsIThread.h"
#include "nsWindowSystem.h"

struct PRThread;

class imSkypeTransport {
 public:
  // Starts a thread, from the owner's thread (the main thread), which later
  // joins it. Null when the thread could not be made.
  static std::shared_ptr<imSkypeTransport> Start();

  // Closes the thread's window, now or as soon as it exists. That ends the
  // thread's message loop; the thread cleans up, ends, and is joined on the
  // main thread. Returns at once: the thread may be waiting for the main
  // thread itself.
  void Stop();

  // Threads started and not yet joined, in the whole process.
  static uint32_t Running();

 private:
  imSkypeTransport() = default;

  static void Run(void* aHandover);
  void Transport();
  // Records the thread's window; false when the thread is to stop already.
  bool Opened(nsWindowHandle aWindow);

  std::mutex mMutex;
  nsWindowHandle mWindow = 0;
  bool mStopping = false;

  // Set and read on the main thread only.
  nsCOMPtr<nsIThread> mOwner;
  PRThread* mThread = nullptr;

  static inline std::atomic<uint32_t> sRunning{0};
};
