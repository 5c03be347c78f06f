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
  explicit imXmppTransportListener(imXmppSocket* aSocket);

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

  // The proxy reply reader's state: 0 when no reply is expected.
  int32_t ProxyState() const { return proxyState; }

 private:
  ~imXmppTransportListener() override = default;

  // The socket this listener serves, while it lives and this is still its
  // connection.
  nsCOMPtr<imXmppSocket> GetSocket();

  nsCOMPtr<nsIWeakReference> socket;
  int32_t proxyState;
  uint32_t proxyStatus = 0;
  nsCOMPtr<nsIConverterInputStream> converter;
};
