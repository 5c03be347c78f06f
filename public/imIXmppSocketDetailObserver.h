/// @file
/// What an observer may also hear: the words that go with a failure. The
/// socket looks for this interface on the owner's observer
/// (QueryInterface); an observer that does not answer it hears exactly what
/// it always did.
#pragma once

#include "nsISupports.h"
#include "nsString.h"

/// The failure's words, answered by the owner's observer.
class imIXmppSocketDetailObserver : public nsISupports {
 public:
  NS_DECLARE_IID("cad6621b-dc2e-46ce-8dfd-5f8921cd6822");

  /// Right before OnError(aError, 0), when the socket has more to say than
  /// the code: a SCRAM server's own error text, or why the socket refused
  /// what the server sent in the SASL exchange (a nonce that is not the
  /// client's, a signature that proves nothing, ...), or what the server
  /// said when it refused the login, the binding or the session ("the
  /// server said not-authorized", "the server said account-disabled: Your
  /// account has expired": the condition, and the server's text cut to a
  /// line with its control characters as spaces), or, when no
  /// connection came about, the server that failed ("xmpp.example.com:5222",
  /// "[2001:db8::1]:5223 (direct TLS)", "xmpp.example.com:5222 through the
  /// proxy proxy.example.com:3128"), and when the owner asked for every
  /// server and several were tried, the last of them ("the last of 3
  /// servers tried, xmpp2.example.com:5269"). UTF-8, one line, for a
  /// person to read.
  virtual nsresult OnErrorDetail(nsresult aError, const nsACString& aDetail) = 0;
};
