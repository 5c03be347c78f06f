#include "xmpp/imXmppSocket.h"

// This step of the negotiation is not built yet.
nsresult imXmppSocket::RequestSession(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
nsresult imXmppSocket::HandleSessionReply(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
