// The socket's write path: raw bytes (the XML declaration, the proxy
// request) and its own elements, which the observer hears of first.
#include "xmpp/imXmppSocket.h"

nsresult imXmppSocket::WriteBytes(const char* aBytes, uint32_t aLength) {
  return imXmppSerializer::WriteBytes(mOutput, aBytes, aLength);
}

nsresult imXmppSocket::SendElement(nsIDOMElement* aElement, uint16_t aKind) {
  // An owner that disconnected from inside an observer call of the
  // negotiation (the state it announces before a request) has ended the
  // connection: nothing more is sent on it.
  if (mConnectionState == ConnectionState::kClosing ||
      mConnectionState == ConnectionState::kCancelling) {
    return NS_BASE_STREAM_CLOSED;
  }
  if (mObserver) mObserver->OnElementSent(aElement, aKind, PR_FALSE);
  return mSerializer.WriteElement(aElement, aKind, mOutput);
}
