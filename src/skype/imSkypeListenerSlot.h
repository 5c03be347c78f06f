// The adapter's listener reference, shared with the transport threads: the
// owner's thread replaces it while a transport thread may be passing a text
// to it. It holds the listener's main-thread proxy, whose reference count
// any thread may change.
#pragma once

#include <mutex>

#include "imISkypeListener.h"
#include "nsCOMPtr.h"

class imSkypeListenerSlot {
 public:
  // Replaces the listener; the previous one is released outside the lock,
  // since that may run the owner's code.
  void Set(nsCOMPtr<imISkypeListener> aListener);
  // Passes the text to the listener, if one is set, and waits until it has
  // been heard; the listener's result is not looked at.
  void Notify(const nsACString& aText) const;

 private:
  mutable std::mutex mMutex;
  nsCOMPtr<imISkypeListener> mListener;
};
