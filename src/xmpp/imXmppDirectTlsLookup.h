// The listener of the "xmpps-client" lookup (XEP-0368): the socket itself
// hears the "xmpp-client" one, and both may be under way at once.
#pragma once

#include "nsIDNSService.h"

class imXmppSocket;

class imXmppDirectTlsLookup final : public nsIDNSListener {
 public:
  NS_DECL_ISUPPORTS

  explicit imXmppDirectTlsLookup(imXmppSocket* aSocket);

  nsresult OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord,
                            nsresult aStatus) override;

 private:
  ~imXmppDirectTlsLookup() override;

  // Held like the socket is held as the other lookup's listener: until the
  // DNS service has answered.
  nsCOMPtr<imXmppSocket> mSocket;
};
