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

imXmppTransportListener::imXmppTransportListener(imXmppSocket* aSocket)
    : proxyState(aSocket->tunnelPort != 0 ? 1 : 0) {
  aSocket->GetWeakReference(getter_AddRefs(socket));
}

NS_IMPL_ISUPPORTS(imXmppTransportListener, nsITransportEventSink, nsIStreamListener)

nsCOMPtr<imXmppSocket> imXmppTransportListener::GetSocket() {
  nsCOMPtr<imIXmppSocket> found = do_QueryReferent<imIXmppSocket>(socket);
  auto* current = static_cast<imXmppSocket*>(found.get());
  // A listener belongs to one connection; once the socket has set up a new
  // one, late notifications of the old transport must not touch it.
  if (current && current->transportListener != this) return nullptr;
  return current;
}

nsresult imXmppTransportListener::OnTransportStatus(nsITransport*, nsresult aStatus, uint64_t,
                                                    uint64_t) {
  nsCOMPtr<imXmppSocket> owner = GetSocket();
  if (!owner || !owner->observer) return NS_ERROR_FAILURE;
  switch (aStatus) {
    case NS_NET_STATUS_RESOLVING_HOST:
      owner->observer->OnStateChange(imIXmppSocketObserver::STATUS_RESOLVING);
      break;
    case NS_NET_STATUS_CONNECTING_TO:
      owner->observer->OnStateChange(imIXmppSocketObserver::STATUS_CONNECTING);
      break;
    case NS_NET_STATUS_CONNECTED_TO:
      owner->observer->OnStateChange(imIXmppSocketObserver::STATUS_CONNECTED);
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
  if (proxyState != 0) return ReadProxyReply(aStream, owner);
  return FeedParser(aStream, owner);
}

nsresult imXmppTransportListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  converter = nullptr;
  nsCOMPtr<imXmppSocket> owner = GetSocket();
  if (!owner) return NS_ERROR_FAILURE;
  proxyStatus = 0;
  owner->connected = false;
  owner->connecting = false;
  owner->closed = false;
  if (owner->input) owner->input->Close();
  owner->input = nullptr;
  owner->output = nullptr;
  owner->transport = nullptr;
  if (owner->observer) {
    owner->observer->OnDisconnected(aStatus);
    owner->observer->OnStateChange(imIXmppSocketObserver::STATUS_CLOSED);
  }
  return NS_OK;
}

nsresult imXmppTransportListener::FeedParser(nsIInputStream* aStream, imXmppSocket* aSocket) {
  if (!converter) {
    nsresult rv = NS_OK;
    converter = do_CreateInstance<nsIConverterInputStream>(NS_CONVERTERINPUTSTREAM_CONTRACTID, &rv);
    if (!converter) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    converter->Init(aStream, kCharset, kConverterBufferSize, kReplacementChar);
  }
  const nsCString contentType(kContentType);
  // The converter writes straight into the piece, which is then cut to what
  // was read: the parser takes a string of exactly the piece's length.
  nsString piece;
  for (;;) {
    piece.resize(kPieceLength);
    uint32_t read = 0;
    if (NS_FAILED(converter->Read(piece.data(), kPieceLength, &read)) || read == 0) return NS_OK;
    piece.resize(read);
    // A restart replaces the socket's parser while this one is still inside
    // Parse; the reference keeps it alive until Parse returns, and the next
    // piece goes to the new parser.
    nsCOMPtr<nsIParser> current = aSocket->parser;
    if (!current) return NS_ERROR_NOT_INITIALIZED;
    nsresult rv =
        current->Parse(piece, nullptr, contentType, PR_FALSE, nsIParser::eDTDMode_full_standards);
    if (NS_FAILED(rv)) {
      if (aSocket->observer) aSocket->observer->OnError(rv, 0);
      aSocket->Disconnect();
      return rv;
    }
  }
}
