// One per connection: hears the transport's status events and the input
// pump's notifications, decodes the incoming bytes and feeds the parser.
// It reaches the socket only through the socket's weak reference, so it
// never keeps the socket alive.
#pragma once

#include "nsIRequest.h"
#include "nsISocketTransport.h"
#include "nsIWeakReference.h"

class imXmppSocket;

class imXmppTransportListener final : public nsITransportEventSink, public nsIStreamListener {
 public:
  // `aTunnel`: the connection is to an HTTP proxy, whose reply comes before
  // the XML stream.
  imXmppTransportListener(imXmppSocket* aSocket, bool aTunnel);

  NS_DECL_ISUPPORTS

  // nsITransportEventSink
  nsresult OnTransportStatus(nsITransport* aTransport, nsresult aStatus, uint64_t aProgress,
                             uint64_t aProgressMax) override;
  // nsIRequestObserver
  nsresult OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override;
  nsresult OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override;
  // nsIStreamListener
  nsresult OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aStream,
                           uint32_t aSourceOffset, uint32_t aCount) override;

  // Decodes what `aStream` holds and parses it, in pieces of at most 511
  // UTF-16 units.
  nsresult FeedParser(nsIInputStream* aStream, imXmppSocket* aSocket);
  // Reads the HTTP proxy's reply to CONNECT byte by byte; at its end the
  // XML stream takes over within the same notification.
  nsresult ReadProxyReply(nsIInputStream* aStream, imXmppSocket* aSocket);
  // Drops what has been read but not parsed yet, and what `aStream` still
  // holds: the transport has just switched to TLS, and all of it came in
  // the clear. The parse under way stops after its current piece.
  void DiscardPendingInput(nsIInputStream* aStream);
  // The proxy's reply has not ended yet: the tunnel does not stand.
  bool AwaitingProxyReply() const { return mProxyState != ProxyState::kDirect; }

 private:
  // Where the reader of the proxy's reply stands; there is no state 3.
  enum class ProxyState {
    kDirect = 0,  // no reply expected: the data is XML
    kVersion = 1,
    kStatusCode = 2,
    kInLine = 4,
    kAfterCR = 5,
    kAfterCRLF = 6,
    kAfterCRLFCR = 7,
  };

  ~imXmppTransportListener() override = default;

  // The socket this listener serves, while it lives and this is still its
  // connection.
  nsCOMPtr<imXmppSocket> GetSocket();

  nsCOMPtr<nsIWeakReference> mSocket;
  ProxyState mProxyState;
  uint32_t mProxyStatus = 0;
  nsCOMPtr<nsIConverterInputStream> mConverter;
};
