#include "skype/imSkypeListenerSlot.h"

#include <utility>

void imSkypeListenerSlot::Set(nsCOMPtr<imISkypeListener> aListener) {
  std::lock_guard lock(mMutex);
  std::swap(mListener, aListener);
}

void imSkypeListenerSlot::Notify(const nsACString& aText) const {
  nsCOMPtr<imISkypeListener> listener;
  {
    std::lock_guard lock(mMutex);
    listener = mListener;
  }
  // Not under the lock: the call waits for the main thread, which may want
  // to replace the listener meanwhile.
  if (listener) listener->OnMessage(aText);
}
