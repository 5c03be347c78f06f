#include "xmpp/imXmppSocket.h"

// This step of the negotiation is not built yet.
nsresult imXmppSocket::RequestBind(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
nsresult imXmppSocket::HandleBindReply(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
