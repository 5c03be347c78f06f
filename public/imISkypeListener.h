/// @file
/// The owner's side of the Skype adapter: it hears every state text and
/// every text that Skype sends, always on the host's main thread.
#pragma once

#include "nsISupports.h"
#include "nsString.h"

/// The owner's listener of a Skype adapter.
class imISkypeListener : public nsISupports {
 public:
  NS_DECLARE_IID("58f78346-f350-44fb-b38f-85e53ab67574");

  /// One text: "STATE ..." from the adapter, or a reply or notification
  /// from Skype, unchanged. The result is not looked at.
  virtual nsresult OnMessage(const nsACString& aText) = 0;
};
