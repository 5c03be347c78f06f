#include "xmpp/imXmppDirectTlsLookup.h"

#include "xmpp/imXmppSocket.h"

imXmppDirectTlsLookup::imXmppDirectTlsLookup(imXmppSocket* aSocket) : mSocket(aSocket) {}

imXmppDirectTlsLookup::~imXmppDirectTlsLookup() = default;

NS_IMPL_ISUPPORTS(imXmppDirectTlsLookup, nsIDNSListener)

nsresult imXmppDirectTlsLookup::OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord,
                                                 nsresult aStatus) {
  return mSocket->OnServiceLookupComplete(true, aRecord, aStatus);
}
