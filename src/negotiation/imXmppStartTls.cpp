#include "xmpp/imXmppSocket.h"

// This step of the negotiation is not built yet.
nsresult imXmppSocket::RequestStartTls() { return NS_ERROR_NOT_IMPLEMENTED; }
nsresult imXmppSocket::HandleTlsReply(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
