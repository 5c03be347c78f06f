/// @file
/// One-shot timers on the main thread's loop.
#pragma once

#include "nsISupports.h"

class nsITimer;

/// What a timer calls when its time has come.
class nsITimerCallback : public nsISupports {
 public:
  NS_DECLARE_IID("5c2cd5a2-6ae7-4e5e-8419-3ab8b19f0ee9");

  /// The timer `aTimer` has fired; it is idle again and may be armed anew
  /// from here.
  virtual nsresult Notify(nsITimer* aTimer) = 0;
};

/// A timer made with NS_TIMER_CONTRACTID. It fires on the main thread, from
/// the loop, never from inside InitWithCallback or Cancel.
class nsITimer : public nsISupports {
 public:
  NS_DECLARE_IID("047ac922-a4f3-4b4a-a6b6-649e8e24755f");

  /// Fires once, the only type there is.
  static constexpr uint32_t TYPE_ONE_SHOT = 0;

  /// Arms the timer: `aCallback` hears Notify once `aDelayMs` milliseconds
  /// have passed. Arming a timer that is armed already replaces its time
  /// and its callback; re-arming it often (on every read, say) is cheap.
  /// The timer holds the callback until it fires or is cancelled, and an
  /// armed timer fires even when its owner has let go of it.
  /// NS_ERROR_NULL_POINTER without a callback, NS_ERROR_INVALID_ARG for a
  /// type other than TYPE_ONE_SHOT.
  virtual nsresult InitWithCallback(nsITimerCallback* aCallback, uint32_t aDelayMs,
                                    uint32_t aType) = 0;
  /// Disarms the timer and lets go of its callback; a timer that is not
  /// armed is left as it is.
  virtual nsresult Cancel() = 0;
};

/// The contract ID of the timer.
constexpr char NS_TIMER_CONTRACTID[] = "@mozilla.org/timer;1";
