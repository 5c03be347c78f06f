// The main-thread proxy of imISkypeListener, which the adapter puts between
// itself and its owner's listener: a transport thread that passes a text
// waits until the listener has heard it on the main thread.
#pragma once

#include "imISkypeListener.h"
#include "nsProxyObject.h"

class imSkypeListenerProxy final : public nsProxyObject<imISkypeListener> {
 public:
  using nsProxyObject::nsProxyObject;

  nsresult OnMessage(const nsACString& aText) override;

  // Makes the proxy class known to the proxy object manager; once is
  // enough, later calls do nothing.
  static void Register();
};
