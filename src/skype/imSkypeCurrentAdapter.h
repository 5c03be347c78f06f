// The module-wide current adapter: the most recently created one, whose
// listener hears what Skype sends to any transport thread's window. The
// window procedures reach only its listener, which they share, never the
// adapter itself, so that the adapter can go on its owner's thread at any
// time.
#pragma once

#include <memory>

#include "nsString.h"

class imSkypeAdapter;
class imSkypeListenerSlot;

class imSkypeCurrentAdapter {
 public:
  static void Set(imSkypeAdapter* aAdapter, std::shared_ptr<imSkypeListenerSlot> aListener);
  // Forgets the current adapter only when it still is `aAdapter`: an older
  // adapter that goes must not take a newer one's messages away.
  static void Clear(imSkypeAdapter* aAdapter);
  // Passes the text to the current adapter's listener; without a current
  // adapter nobody hears it.
  static void Notify(const nsACString& aText);
};
