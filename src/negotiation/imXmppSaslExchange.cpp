#include "xmpp/imXmppSocket.h"

// This step of the negotiation is not built yet.
nsresult imXmppSocket::StartSaslExchange(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
nsresult imXmppSocket::HandleSaslReply(nsIDOMElement*) { return NS_ERROR_NOT_IMPLEMENTED; }
