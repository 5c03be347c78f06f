#include "xmpp/imXmppSocket.h"

#include "nsComponentManager.h"
#include "sasl/imSaslMechanism.h"
#include "xmpp/imXmppTransportListener.h"

imXmppSocket::imXmppSocket() {
  // The builder is embedded: this reference keeps the parsers' references
  // from ever freeing it.
  streamSink.AddRef();
}

imXmppSocket::~imXmppSocket() {
  delete mechanism;
  mechanism = nullptr;
  if (observer) {
    // The owner is letting go: the server still hears the stream end, the
    // owner hears nothing more.
    observer = nullptr;
    Close(true);
  }
  if (output) output->Close();
  if (input) input->Close();
  pendingSession = nullptr;
  hash = nullptr;
  transportListener = nullptr;
  listener = nullptr;
  input = nullptr;
  output = nullptr;
  transport = nullptr;
  securityCallbacks = nullptr;
  serializer.Teardown();
  streamSink.Teardown();
  parser = nullptr;
  host.clear();
  streamId.clear();
  tunnelHost.clear();
  ClearWeakReferences();
}

NS_IMPL_ISUPPORTS(imXmppSocket, imIXmppSocket, nsISupportsWeakReference, nsIDNSListener)

nsresult imXmppSocket::GetConnected(PRBool* aConnected) {
  if (!aConnected) return NS_ERROR_NULL_POINTER;
  *aConnected = connected;
  return NS_OK;
}

nsresult imXmppSocket::GetTlsStarted(PRBool* aTlsStarted) {
  if (!aTlsStarted) return NS_ERROR_NULL_POINTER;
  *aTlsStarted = tlsStarted;
  return NS_OK;
}

nsresult imXmppSocket::GetXmpp10Stream(PRBool* aXmpp10Stream) {
  if (!aXmpp10Stream) return NS_ERROR_NULL_POINTER;
  *aXmpp10Stream = xmpp10Stream;
  return NS_OK;
}

nsresult imXmppSocket::GetSecurityCallbacks(nsIInterfaceRequestor** aCallbacks) {
  if (!aCallbacks) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIInterfaceRequestor> callbacks = securityCallbacks;
  callbacks.forget(aCallbacks);
  return NS_OK;
}

nsresult imXmppSocket::SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) {
  securityCallbacks = aCallbacks;
  return NS_OK;
}

nsresult imXmppSocket::GetPeerAddress(nsACString& aAddress) {
  if (!transport) return NS_ERROR_NOT_INITIALIZED;
  PRNetAddr address{};
  nsresult rv = transport->GetPeerAddr(&address);
  if (NS_FAILED(rv)) return rv;
  FormatAddress(address, aAddress);
  return NS_OK;
}

nsresult imXmppSocket::GetLocalAddress(nsACString& aAddress) {
  if (!transport) return NS_ERROR_NOT_INITIALIZED;
  PRNetAddr address{};
  nsresult rv = transport->GetSelfAddr(&address);
  if (NS_FAILED(rv)) return rv;
  FormatAddress(address, aAddress);
  return NS_OK;
}

nsresult imXmppSocket::Open(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver) {
  if (observer) return NS_ERROR_ALREADY_INITIALIZED;
  if (!aObserver || !aListener) return NS_ERROR_NULL_POINTER;
  listener = aListener;
  // A failed Open may be tried again, so what was set up already is kept
  // rather than set up twice.
  nsresult rv = NS_OK;
  if (!streamSink.Document()) {
    rv = serializer.Setup(this);
    if (NS_FAILED(rv)) return rv;
    rv = streamSink.Setup(this);
    if (NS_FAILED(rv)) return rv;
  }
  if (!hash) {
    hash = do_CreateInstance<nsICryptoHash>(NS_CRYPTO_HASH_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
  }
  observer = aObserver;
  return NS_OK;
}

nsresult imXmppSocket::Disconnect() {
  nsresult rv = Close(true);
  if (NS_FAILED(rv)) return rv;
  if (observer) observer->OnStateChange(imIXmppSocketObserver::STATUS_DISCONNECTED);
  return NS_OK;
}

nsresult imXmppSocket::Send(nsIDOMElement* aElement, uint16_t aKind) {
  if (!connected) return IM_ERROR_NOT_CONNECTED;
  if (observer) observer->OnElementSent(aElement, aKind, true);
  return serializer.WriteElement(aElement, aKind);
}

nsresult imXmppSocket::Close(bool aWriteStreamEnd) {
  if (!transport) return NS_ERROR_NOT_INITIALIZED;
  if (closed) return NS_BASE_STREAM_CLOSED;
  // A stream that was never opened has no end to write: before the
  // connection is up the bytes would be the first the server sees.
  if (aWriteStreamEnd && connected) CloseStream();
  if (output) output->Close();
  if (input) input->Close();
  closed = true;
  return NS_OK;
}
