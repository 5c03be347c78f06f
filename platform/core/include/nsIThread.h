/// @file
/// Event targets and the main thread. The host runs the main thread's loop
/// (see nsMainLoop.h); everything dispatched to it runs there, in order.
#pragma once

#include "nsExport.h"

#include <functional>

#include "nsCOMPtr.h"

/// Something to run on an event target.
class nsIRunnable : public nsISupports {
 public:
  NS_DECLARE_IID("2cd064de-5ee1-450a-95d2-de4a1df3eb12");
  /// Does the work.
  virtual nsresult Run() = 0;
};

/// A thread or queue that runs the runnables dispatched to it, in order.
class nsIEventTarget : public nsISupports {
 public:
  NS_DECLARE_IID("307e5ebe-1d43-493c-b30a-7c3bf3f60146");

  static constexpr uint32_t DISPATCH_NORMAL = 0;  ///< Queue the event and return at once.

  /// Queues `aEvent` to run on this target; safe from any thread.
  virtual nsresult Dispatch(nsIRunnable* aEvent, uint32_t aFlags) = 0;
  /// Whether the calling thread is this target's.
  virtual nsresult IsOnCurrentThread(PRBool* aResult) = 0;
};

class nsIThread : public nsIEventTarget {
 public:
  NS_DECLARE_IID("8ccd1a1f-4cec-4229-be12-21d18dc1ef90");
};

/// The main thread's event target.
NS_EXPORT nsresult NS_GetMainThread(nsIThread** aResult);
/// Whether the calling thread is the main thread.
NS_EXPORT bool NS_IsMainThread();

/// A runnable that calls `aFunction`.
NS_EXPORT nsCOMPtr<nsIRunnable> NS_NewRunnableFunction(std::function<void()> aFunction);
