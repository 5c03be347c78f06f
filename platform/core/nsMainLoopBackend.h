// The main thread's event loop as a backend provides it: one queue of
// handlers, run in order on the main thread. Exactly one backend is linked
// in: Asio's io_context (nsMainLoopAsio.cpp), on which the network pieces
// also wait for their sockets and timers, on Linux and Windows alike. The
// main thread's event target and the host's calls that run the loop
// (nsMainLoop.h) are built on it once, in nsMainThread.cpp.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

class nsMainLoopBackend {
 public:
  using Clock = std::chrono::steady_clock;

  // Queues `aHandler` to run on the main thread; safe from any thread.
  virtual void Post(std::function<void()> aHandler) = 0;
  // Runs one handler that is ready now, without waiting; answers whether
  // one ran.
  virtual bool PollOne() = 0;
  // Runs one handler, waiting for one until `aDeadline` at the most;
  // answers whether one ran.
  virtual bool RunOneUntil(Clock::time_point aDeadline) = 0;

  // The thread that made the loop, which is the main thread.
  const std::thread::id mThread = std::this_thread::get_id();

 protected:
  // The loop lives as long as the process.
  ~nsMainLoopBackend() = default;
};

// The process's loop, made on the first call; the calling thread becomes the
// main thread.
nsMainLoopBackend& NS_GetMainLoopBackend();
