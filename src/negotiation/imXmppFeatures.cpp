#include "xmpp/imXmppSocket.h"

// This step of the negotiation is not built yet.
nsresult imXmppSocket::HandleFeatures(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
