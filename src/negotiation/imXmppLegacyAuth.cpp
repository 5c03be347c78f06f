#include "xmpp/imXmppSocket.h"

// This step of the negotiation is not built yet.
nsresult imXmppSocket::RequestLegacyAuth() { return NS_ERROR_NOT_IMPLEMENTED; }
nsresult imXmppSocket::HandleLegacyAuthReply(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
