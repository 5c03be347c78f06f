/// @file
/// An adapter to the Skype desktop client's window-message control
/// interface: attach to the Skype running on the same desktop, send it
/// command texts and hear its attachment states and texts through a
/// listener.
#pragma once

#include "imISkypeListener.h"

/// The Skype adapter: the component IM_SKYPEADAPTER_CONTRACTID.
class imISkypeAdapter : public nsISupports {
 public:
  NS_DECLARE_IID("6f1430c7-86e8-4974-aec9-aa649af40cd3");

  /// Starts one more transport thread, which asks Skype to attach. The
  /// states arrive through the listener; nothing is reported here.
  virtual nsresult Attach() = 0;
  /// Tells the listener "STATE DISCONNECTED", drops it and forgets Skype's
  /// window. The transport threads keep running.
  virtual nsresult Detach() = 0;
  /// Sends the text up to its first zero byte to the attached Skype; does
  /// nothing while not attached or for an empty text.
  virtual nsresult SendCommand(const nsACString& aCommand) = 0;
  /// Installs the listener behind a proxy that runs its calls on the main
  /// thread; a failure leaves no listener set.
  virtual nsresult SetListener(imISkypeListener* aListener) = 0;
  /// Passes the text to the listener, if one is set.
  virtual nsresult NotifyListener(const nsACString& aText) = 0;
};

/// The adapter's contract ID.
constexpr const char* IM_SKYPEADAPTER_CONTRACTID = "@orvalen/skype;1";
/// The adapter's class ID.
constexpr nsCID IM_SKYPEADAPTER_CID = nsID::Parse("52bcefe7-d3c3-4117-8a61-878d7c498eaa");
