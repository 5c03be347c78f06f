// The XMPP client connection: one object per connection owner, which can
// connect again after a connection has ended. It lives on the main thread;
// every callback it gets arrives there.
#pragma once

#include "imIXmppSocket.h"
#include "nsICryptoHash.h"
#include "nsIDNSService.h"
#include "nsIParser.h"
#include "nsISocketTransport.h"
#include "nsIWeakReference.h"
#include "xml/imXmppSerializer.h"
#include "xml/imXmppStreamSink.h"

class imSaslMechanism;
class imXmppTransportListener;

class imXmppSocket final : public imIXmppSocket,
                           public nsSupportsWeakReference,
                           public nsIDNSListener {
 public:
  imXmppSocket();

  NS_DECL_ISUPPORTS

  // imIXmppSocket
  nsresult GetConnected(PRBool* aConnected) override;
  nsresult GetTlsStarted(PRBool* aTlsStarted) override;
  nsresult GetXmpp10Stream(PRBool* aXmpp10Stream) override;
  nsresult GetSecurityCallbacks(nsIInterfaceRequestor** aCallbacks) override;
  nsresult SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) override;
  nsresult GetPeerAddress(nsACString& aAddress) override;
  nsresult GetLocalAddress(nsACString& aAddress) override;
  nsresult Open(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver) override;
  nsresult Connect() override;
  nsresult Disconnect() override;
  nsresult Send(nsIDOMElement* aElement, uint16_t aKind) override;

  // nsIDNSListener: the answer to the server lookup.
  nsresult OnLookupComplete(nsICancelable* aRequest, nsIDNSRecord* aRecord,
                            nsresult aStatus) override;

  // The operations below are the socket's own, used by the input pipeline,
  // the element builder, the serializer and the negotiation steps.

  // Connection set-up.
  nsresult SetUpTransport();
  static void FormatAddress(const PRNetAddr& aAddress, nsACString& aText);
  // Closes both streams, writing the stream end first when asked.
  nsresult Close(bool aWriteStreamEnd);

  // Input side.
  nsresult OnTransportConnected();
  nsresult CreateParser();
  nsresult WriteProxyRequest();
  nsresult OnProxyStatus(uint32_t aCode);
  // The proxy's reply has ended: the XML stream (with TLS first, when the
  // server is to be spoken to over TLS) starts inside the tunnel.
  nsresult OnTunnelEstablished();

  // Output side.
  nsresult WriteBytes(const char* aBytes, uint32_t aLength);
  nsresult SendElement(nsIDOMElement* aElement, uint16_t aKind);
  nsresult OpenStream(bool aWithDeclaration);
  nsresult CloseStream();

  // Negotiation.
  nsresult DispatchElement(nsIDOMElement* aElement, uint16_t aKind);
  void RunReadyStep();
  nsresult HandleFeatures(nsIDOMElement* aFeatures);
  nsresult RequestStartTls(nsIDOMElement* aFeature);
  // IM_ERROR_TLS_FAILED when the owner asked for STARTTLS and the stream is
  // still in the clear: a server (or someone in between) that does not offer
  // it must not get the credentials or the stanzas unencrypted.
  nsresult CheckTlsRequirement();
  nsresult HandleTlsReply(nsIDOMElement* aReply);
  nsresult StartSaslExchange(nsIDOMElement* aMechanisms);
  nsresult HandleSaslReply(nsIDOMElement* aReply);
  nsresult RequestBind(nsIDOMElement* aBind);
  nsresult HandleBindReply(nsIDOMElement* aReply);
  nsresult RequestSession(nsIDOMElement* aSession);
  nsresult HandleSessionReply(nsIDOMElement* aReply);
  nsresult RequestLegacyAuth();
  nsresult HandleLegacyAuthReply(nsIDOMElement* aReply);

  // Connection state: see Connect, Close and the transport listener.
  bool connected = false;
  bool closed = false;
  bool connecting = false;
  // Negotiation progress; cleared by every transport set-up.
  bool tlsStarted = false;
  bool authenticated = false;
  bool resourceBound = false;
  bool sessionEstablished = false;
  bool xmpp10Stream = false;
  // Where the transport connects: the server, or the HTTP proxy.
  nsCString host;
  int32_t port = 0;
  nsString streamId;
  // The server behind an HTTP proxy; tunnelPort 0 means no tunnel.
  nsCString tunnelHost;
  uint32_t tunnelPort = 0;
  // TLS from the first byte through a tunnel: the transport starts plain,
  // and TLS starts once the proxy has opened the tunnel.
  bool tunnelTls = false;
  nsCOMPtr<nsIParser> parser;
  imXmppStreamSink streamSink;
  imXmppSerializer serializer;
  nsCOMPtr<nsIInterfaceRequestor> securityCallbacks;
  nsCOMPtr<imIXmppSocketObserver> observer;
  nsCOMPtr<nsISocketTransport> transport;
  nsCOMPtr<nsIOutputStream> output;
  nsCOMPtr<nsIInputStream> input;
  nsCOMPtr<imIXmppSocketListener> listener;
  nsCOMPtr<imXmppTransportListener> transportListener;
  nsCOMPtr<nsICryptoHash> hash;
  imSaslMechanism* mechanism = nullptr;
  nsCOMPtr<nsIDOMElement> pendingSession;
  uint32_t legacyAuthStep = 0;

 private:
  ~imXmppSocket() override;

  nsresult HandleStreamStart(nsIDOMElement* aRoot);
  nsresult RouteElement(nsIDOMElement* aElement);
  // Drops a transport whose set-up failed half-way, closing the streams it
  // opened, so that the socket is idle again.
  void AbandonTransport();
};
