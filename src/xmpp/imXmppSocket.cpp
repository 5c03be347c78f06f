// The socket's life and its public interface: the getters, Open, Disconnect,
// Send and the closing of the connection's streams.
#include "xmpp/imXmppSocket.h"

#include "nsComponentManager.h"
#include "xmpp/imXmppTransportListener.h"

imXmppSocket::imXmppSocket() {
  // The builder is embedded: this reference keeps the parsers' references
  // from ever freeing it.
  mStreamSink.AddRef();
}

imXmppSocket::~imXmppSocket() {
  mKeepAlive.Stop();
  if (mObserver) {
    // The owner is letting go: the server still hears the stream end, the
    // owner hears nothing more.
    mObserver = nullptr;
    Close(true);
  }
  if (mOutput) mOutput->Close();
  if (mInput) mInput->Close();
  mHash = nullptr;
  mTransportListener = nullptr;
  mListener = nullptr;
  mInput = nullptr;
  mOutput = nullptr;
  mTransport = nullptr;
  mSecurityCallbacks = nullptr;
  mSerializer.Teardown();
  mStreamSink.Teardown();
  mParser = nullptr;
  ClearWeakReferences();
}

NS_IMPL_ISUPPORTS(imXmppSocket, imIXmppSocket, nsISupportsWeakReference, nsIDNSListener)

nsresult imXmppSocket::GetConnected(PRBool* aConnected) {
  if (!aConnected) return NS_ERROR_NULL_POINTER;
  *aConnected = mConnectionState == ConnectionState::kConnected ||
                mConnectionState == ConnectionState::kClosing;
  return NS_OK;
}

nsresult imXmppSocket::GetTlsStarted(PRBool* aTlsStarted) {
  if (!aTlsStarted) return NS_ERROR_NULL_POINTER;
  *aTlsStarted = mNegotiation.TlsStarted();
  return NS_OK;
}

nsresult imXmppSocket::GetXmpp10Stream(PRBool* aXmpp10Stream) {
  if (!aXmpp10Stream) return NS_ERROR_NULL_POINTER;
  *aXmpp10Stream = mNegotiation.Xmpp10Stream();
  return NS_OK;
}

nsresult imXmppSocket::GetSecurityCallbacks(nsIInterfaceRequestor** aCallbacks) {
  if (!aCallbacks) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIInterfaceRequestor> callbacks = mSecurityCallbacks;
  callbacks.forget(aCallbacks);
  return NS_OK;
}

nsresult imXmppSocket::SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) {
  mSecurityCallbacks = aCallbacks;
  return NS_OK;
}

nsresult imXmppSocket::Open(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver) {
  if (mObserver) return NS_ERROR_ALREADY_INITIALIZED;
  if (!aObserver || !aListener) return NS_ERROR_NULL_POINTER;
  mListener = aListener;
  // A failed Open may be tried again, so what was set up already is kept
  // rather than set up twice.
  nsresult rv = NS_OK;
  if (!mStreamSink.Document()) {
    rv = mSerializer.Setup();
    if (NS_FAILED(rv)) return rv;
    rv = mStreamSink.Setup(this);
    if (NS_FAILED(rv)) return rv;
  }
  if (!mHash) {
    mHash = do_CreateInstance<nsICryptoHash>(NS_CRYPTO_HASH_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
  }
  mObserver = aObserver;
  return NS_OK;
}

nsresult imXmppSocket::Disconnect() {
  // The observer hears of the stream end and the state from inside this
  // call, and may let go of the socket there.
  const nsCOMPtr<imIXmppSocket> alive = this;
  nsresult rv = Close(true);
  if (NS_FAILED(rv)) return rv;
  if (mObserver) mObserver->OnStateChange(imIXmppSocketObserver::STATUS_DISCONNECTED);
  return NS_OK;
}

nsresult imXmppSocket::Send(nsIDOMElement* aElement, uint16_t aKind) {
  if (mConnectionState != ConnectionState::kConnected &&
      mConnectionState != ConnectionState::kClosing) {
    return IM_ERROR_NOT_CONNECTED;
  }
  // TLS to the server starts only once the proxy has opened the tunnel:
  // until then the owner's stanza would go to the proxy in the clear.
  if (mTunnelTls && mTransportListener && mTransportListener->AwaitingProxyReply()) {
    return IM_ERROR_NOT_CONNECTED;
  }
  // The observer may let go of the socket from inside OnElementSent.
  const nsCOMPtr<imIXmppSocket> alive = this;
  if (mObserver) mObserver->OnElementSent(aElement, aKind, true);
  return mSerializer.WriteElement(aElement, aKind, mOutput);
}

nsresult imXmppSocket::Close(bool aWriteStreamEnd) {
  if (!mTransport) return NS_ERROR_NOT_INITIALIZED;
  if (mConnectionState == ConnectionState::kClosing ||
      mConnectionState == ConnectionState::kCancelling) {
    return NS_BASE_STREAM_CLOSED;
  }
  // A stream that was never opened has no end to write: before the
  // connection is up the bytes would be the first the server sees.
  const bool connected = mConnectionState == ConnectionState::kConnected;
  mKeepAlive.Stop();
  if (aWriteStreamEnd && connected) CloseStream();
  if (mOutput) mOutput->Close();
  if (mInput) mInput->Close();
  mConnectionState = connected ? ConnectionState::kClosing : ConnectionState::kCancelling;
  return NS_OK;
}
