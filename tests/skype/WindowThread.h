// A thread with a window of its own for the tests, whose messages go to a
// handler on that thread. The test's thread waits for it while running the
// main loop, since what the thread sends may need the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "nsWindowSystem.h"

// Lets a test that waits in NS_ProcessEventsUntil look again at what it
// waits for, after another thread has changed it.
void WakeMainLoop();

// Runs the main loop until `aDone` or a time-out that only a broken test
// reaches.
bool WaitOnMainLoop(const std::function<bool()>& aDone);

class WindowThread {
 public:
  using Handler = std::function<intptr_t(nsWindowHandle aWindow, uint32_t aMessage,
                                         uintptr_t aWParam, intptr_t aLParam)>;

  // Messages the handler does not take should go to NS_DefWindowProc, so
  // that NS_WM_CLOSE destroys the window.
  explicit WindowThread(Handler aHandler);
  // Closes the window, if that was not done yet.
  ~WindowThread();

  WindowThread(const WindowThread&) = delete;
  WindowThread& operator=(const WindowThread&) = delete;

  nsWindowHandle Window() const { return mWindow; }
  const std::string& ClassName() const { return mClassName; }

  // Runs `aWork` on the thread and gives its result.
  intptr_t Run(std::function<intptr_t()> aWork);

  // Closes the window, which ends the thread's message loop, and waits for
  // the thread to end.
  void Close();

 private:
  void Main();

  Handler mHandler;
  std::string mClassName;
  std::atomic<nsWindowHandle> mWindow{0};
  std::atomic<bool> mEnded{false};
  std::thread mThread;
};
