#include "xmpp/imXmppTransportListener.h"

#include "nsComponentManager.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char kCharset[] = "UTF-8";
constexpr char kContentType[] = "text/xml";
constexpr int32_t kConverterBufferSize = 8192;
constexpr char16_t kReplacementChar = 0xFFFD;
// The parser gets the text in pieces of at most this many UTF-16 units.
constexpr uint32_t kPieceLength = 511;
}  // namespace

imXmppTransportListener::imXmppTransportListener(imXmppSocket* aSocket, bool aTunnel)
    : mProxyState(aTunnel ? ProxyState::kVersion : ProxyState::kDirect) {
  aSocket->GetWeakReference(getter_AddRefs(mSocket));
}

NS_IMPL_ISUPPORTS(imXmppTransportListener, nsITransportEventSink, nsIStreamListener)

nsCOMPtr<imXmppSocket> imXmppTransportListener::GetSocket() {
  nsCOMPtr<imIXmppSocket> found = do_QueryReferent<imIXmppSocket>(mSocket);
  auto* current = static_cast<imXmppSocket*>(found.get());
  // A listener belongs to one connection; once the socket has set up a new
  // one, late notifications of the old transport must not touch it.
  if (current && !current->IsCurrentTransportListener(this)) return nullptr;
  return current;
}

nsresult imXmppTransportListener::OnTransportStatus(nsITransport*, nsresult aStatus, uint64_t,
                                                    uint64_t) {
  nsCOMPtr<imXmppSocket> owner = GetSocket();
  if (!owner || !owner->Observer()) return NS_ERROR_FAILURE;
  // A status queued before the owner's Disconnect comes after it: the
  // owner has been told the connection is over.
  if (!owner->AwaitingTransport()) return NS_OK;
  switch (aStatus) {
    case NS_NET_STATUS_RESOLVING_HOST:
      owner->Observer()->OnStateChange(imIXmppSocketObserver::STATUS_RESOLVING);
      break;
    case NS_NET_STATUS_CONNECTING_TO:
      owner->Observer()->OnStateChange(imIXmppSocketObserver::STATUS_CONNECTING);
      break;
    case NS_NET_STATUS_CONNECTED_TO:
      owner->Observer()->OnStateChange(imIXmppSocketObserver::STATUS_CONNECTED);
      owner->OnTransportConnected();
      break;
    default:
      break;
  }
  return NS_OK;
}

nsresult imXmppTransportListener::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

nsresult imXmppTransportListener::OnDataAvailable(nsIRequest*, nsISupports*,
                                                  nsIInputStream* aStream, uint32_t, uint32_t) {
  nsCOMPtr<imXmppSocket> owner = GetSocket();
  if (!owner) return NS_ERROR_FAILURE;
  owner->OnInputArrived();
  if (mProxyState != ProxyState::kDirect) return ReadProxyReply(aStream, owner);
  return FeedParser(aStream, owner);
}

nsresult imXmppTransportListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  mConverter = nullptr;
  nsCOMPtr<imXmppSocket> owner = GetSocket();
  if (!owner) return NS_ERROR_FAILURE;
  mProxyStatus = 0;
  owner->OnTransportStopped(aStatus);
  return NS_OK;
}

nsresult imXmppTransportListener::FeedParser(nsIInputStream* aStream, imXmppSocket* aSocket) {
  if (!mConverter) {
    nsresult rv = NS_OK;
    mConverter =
        do_CreateInstance<nsIConverterInputStream>(NS_CONVERTERINPUTSTREAM_CONTRACTID, &rv);
    if (!mConverter) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    mConverter->Init(aStream, kCharset, kConverterBufferSize, kReplacementChar);
  }
  // The converter stays bound to this connection's stream across restarts;
  // the reference keeps it for this call even when a switch to TLS drops it.
  const nsCOMPtr<nsIConverterInputStream> converter = mConverter;
  const nsCString contentType(kContentType);
  // The converter writes straight into the piece, which is then cut to what
  // was read: the parser takes a string of exactly the piece's length.
  nsString piece;
  while (converter == mConverter) {
    piece.resize(kPieceLength);
    uint32_t read = 0;
    if (NS_FAILED(converter->Read(piece.data(), kPieceLength, &read)) || read == 0) return NS_OK;
    piece.resize(read);
    // A restart replaces the socket's parser while this one is still inside
    // Parse; the reference keeps it alive until Parse returns, and the next
    // piece goes to the new parser.
    nsCOMPtr<nsIParser> current = aSocket->Parser();
    if (!current) return NS_ERROR_NOT_INITIALIZED;
    nsresult rv =
        current->Parse(piece, nullptr, contentType, PR_FALSE, nsIParser::eDTDMode_full_standards);
    if (NS_FAILED(rv)) {
      // Bytes after the stream was closed (what a server sends after its
      // stream end, or the rest of a piece the owner disconnected in) are
      // nobody's concern: the connection ends as the close said.
      if (!aSocket->StreamOpen()) return NS_OK;
      aSocket->Fail(rv);
      return rv;
    }
  }
  return NS_OK;
}

void imXmppTransportListener::DiscardPendingInput(nsIInputStream* aStream) {
  mConverter = nullptr;
  if (!aStream) return;
  char bytes[512];
  uint32_t read = 0;
  while (NS_SUCCEEDED(aStream->Read(bytes, sizeof bytes, &read)) && read > 0) {
  }
}
