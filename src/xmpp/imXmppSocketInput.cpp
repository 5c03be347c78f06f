// The socket's side of the server's stream: the parser of each stream, every
// element event (the observer first, then the negotiation), the restarts
// the negotiation asks for, and how a connection ends, by failure, by loss
// or by the socket's own close.
#include "nsComponentManager.h"
#include "xmpp/imXmppSocket.h"
#include "xmpp/imXmppTlsControl.h"
#include "xmpp/imXmppTransportListener.h"

namespace {
constexpr char kDocumentCharset[] = "UTF-8";
}  // namespace

nsresult imXmppSocket::CreateParser() {
  nsresult rv = NS_OK;
  mParser = do_CreateInstance<nsIParser>(NS_PARSER_CID, &rv);
  if (NS_FAILED(rv)) return rv;
  mParser->SetContentSink(&mStreamSink);
  mParser->SetDocumentCharset(nsCString(kDocumentCharset), nsIParser::kCharsetFromOtherComponent);
  return NS_OK;
}

nsresult imXmppSocket::DispatchElement(nsIDOMElement* aElement, uint16_t aKind) {
  // After a restart the old parser reads on to the end of its piece: what
  // it finds there came after the server's consent to TLS (in the clear,
  // from anyone in between) or after its SASL success, and the owner must
  // not take it for part of the new stream.
  if (aKind == ELEMENT_KIND_TOP_LEVEL && mNegotiation.AwaitingStreamStart()) {
    return IM_ERROR_UNEXPECTED_ELEMENT;
  }
  if (mObserver) mObserver->OnElementReceived(aElement, aKind);
  // An owner that disconnected from inside that call has ended the
  // connection: the negotiation must not answer the element (a new stream
  // header after our stream end, a TLS hello, a failure the owner would
  // hear after STATUS_DISCONNECTED).
  if (!StreamOpen()) return NS_OK;
  if (aKind == ELEMENT_KIND_TOP_LEVEL) return mNegotiation.HandleElement(aElement);
  if (aKind == ELEMENT_KIND_STREAM_START) return mNegotiation.HandleStreamStart(aElement);
  // The server has ended its stream.
  Disconnect();
  return NS_OK;
}

nsresult imXmppSocket::RestartStream() {
  // The old parser is still inside its Parse call; the transport listener
  // holds it until that returns, and the next piece goes to the new one.
  nsresult rv = CreateParser();
  if (NS_FAILED(rv)) return rv;
  return OpenStream(false);
}

nsresult imXmppSocket::StartTls() {
  nsCOMPtr<nsISSLSocketControl> control;
  if (NS_FAILED(GetTlsControl(mTransport, control)) || NS_FAILED(CreateParser()) ||
      NS_FAILED(control->StartTLS())) {
    return IM_ERROR_TLS_FAILED;
  }
  // Whatever arrived after the server's consent came in the clear, from the
  // server or from anyone in between: it is not part of the new stream.
  mTransportListener->DiscardPendingInput(mInput);
  return OpenStream(false);
}

void imXmppSocket::Fail(nsresult aError) {
  if (mObserver) mObserver->OnError(aError, 0);
  Disconnect();
}

nsresult imXmppSocket::OnSessionReady() {
  nsCOMPtr<imIXmppSocketOptions> options = do_QueryInterface<imIXmppSocketOptions>(mListener);
  return mKeepAlive.Start(options, mTransport);
}

void imXmppSocket::OnTransportStopped(nsresult aStatus) {
  mKeepAlive.Stop();
  // A server that could not be reached gives way to the next one, when the
  // owner asked for every server; the owner hears only of the last failure.
  nsresult status = aStatus;
  const bool neverUp = mConnectionState == ConnectionState::kConnecting;
  if (neverUp && NS_FAILED(aStatus) && !mCandidates.Empty()) {
    if (mInput) mInput->Close();
    mInput = nullptr;
    mOutput = nullptr;
    mTransport = nullptr;
    status = ConnectToNextServer();
    if (NS_SUCCEEDED(status)) return;
  }
  // Unless the socket closed the connection itself (the owner's Disconnect,
  // a failure already reported, the server's stream end), the connection
  // was lost or never made: the owner hears that as an error.
  const bool lost = mConnectionState != ConnectionState::kClosing &&
                    mConnectionState != ConnectionState::kCancelling;
  if (lost && NS_SUCCEEDED(status)) status = NS_ERROR_NET_INTERRUPT;
  mConnectionState = ConnectionState::kIdle;
  mCandidates.Clear();
  if (mInput) mInput->Close();
  mInput = nullptr;
  mOutput = nullptr;
  mTransport = nullptr;
  if (mObserver) {
    if (lost && neverUp) ExplainLastServer(status);
    if (lost) mObserver->OnError(status, 0);
    mObserver->OnDisconnected(status);
    mObserver->OnStateChange(imIXmppSocketObserver::STATUS_CLOSED);
  }
}
