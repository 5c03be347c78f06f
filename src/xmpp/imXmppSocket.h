// The XMPP client connection: one object per connection owner, which can
// connect again after a connection has ended. It lives on the main thread;
// every callback it gets arrives there.
#pragma once

#include "imIXmppSocket.h"
#include "negotiation/imXmppNegotiation.h"
#include "negotiation/imXmppNegotiationHost.h"
#include "nsICryptoHash.h"
#include "nsIDNSService.h"
#include "nsIParser.h"
#include "nsISocketTransport.h"
#include "nsIWeakReference.h"
#include "xml/imXmppElementHandler.h"
#include "xml/imXmppSerializer.h"
#include "xml/imXmppStreamSink.h"
#include "xmpp/imXmppKeepAlive.h"
#include "xmpp/imXmppServerCandidates.h"

class imXmppTransportListener;

class imXmppSocket final : public imIXmppSocket,
                           public nsSupportsWeakReference,
                           public nsIDNSListener,
                           public imXmppElementHandler,
                           public imXmppNegotiationHost {
 public:
  // Where the connection stands.
  enum class ConnectionState {
    kIdle,        // open, or closed again: no transport
    kLookingUp,   // the server lookup is running
    kConnecting,  // the transport is connecting
    kConnected,   // the transport reported the connection
    kClosing,     // closed by the socket once connected; the transport is stopping
    kCancelling,  // closed by the socket before the connection came up
  };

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
  // With the owner's options: the answer to the "xmpp-client" lookup, or
  // to the direct-TLS one; the servers are tried once both are in.
  nsresult OnServiceLookupComplete(bool aDirectTls, nsIDNSRecord* aRecord, nsresult aStatus);

  // imXmppElementHandler: every element event of the server's stream, shown
  // to the observer first, then to the negotiation; the server's stream end
  // disconnects.
  nsresult DispatchElement(nsIDOMElement* aElement, uint16_t aKind) override;

  // imXmppNegotiationHost
  nsresult SendElement(nsIDOMElement* aElement, uint16_t aKind) override;
  nsresult RestartStream() override;
  nsresult StartTls() override;
  nsISocketTransport* Transport() const override { return mTransport; }
  nsresult OnSessionReady() override;

  // The socket's document: the factory of every element it makes.
  nsIDOMDocument* Document() const { return mStreamSink.Document(); }
  // The mechanism of the SASL exchange in progress, if one is.
  imSaslMechanism* SaslMechanism() const { return mNegotiation.Mechanism(); }

  // What the transport listener tells the socket of its connection.
  bool IsCurrentTransportListener(const imXmppTransportListener* aListener) const {
    return mTransportListener.get() == aListener;
  }
  imIXmppSocketObserver* Observer() const { return mObserver; }
  // The transport is connecting and nobody has cancelled it: its status
  // events still concern the owner.
  bool AwaitingTransport() const { return mConnectionState == ConnectionState::kConnecting; }
  // The parser of the current stream; replaced at every restart.
  nsIParser* Parser() const { return mParser; }
  // The connection is up and nobody has closed it (the owner, a failure,
  // the server's stream end): what arrives is still part of the stream.
  bool StreamOpen() const override { return mConnectionState == ConnectionState::kConnected; }
  void OnTransportConnected();
  nsresult OnProxyStatus(uint32_t aCode);
  // The proxy's reply has ended: the XML stream (with TLS first, when the
  // server is to be spoken to over TLS) starts inside the tunnel.
  nsresult OnTunnelEstablished();
  void OnTransportStopped(nsresult aStatus);
  // Bytes came from the server.
  void OnInputArrived() { mKeepAlive.NoteInput(); }
  // The one way a failure on a live connection ends it: OnError, then
  // Disconnect.
  void Fail(nsresult aError);

  // The write path: raw bytes (the XML declaration, the proxy request), and
  // the stream frame: the header, with the XML declaration on the first
  // stream of a connection, and the stream end.
  nsresult WriteBytes(const char* aBytes, uint32_t aLength);
  nsresult OpenStream(bool aWithDeclaration);
  nsresult CloseStream();

  // The text form of an IPv4 or IPv6 address; empty for another family.
  static void FormatAddress(const PRNetAddr& aAddress, nsACString& aText);

 private:
  ~imXmppSocket() override;

  // Connection set-up.
  nsresult SetUpTransport();
  // The lookups of every server the owner's options ask for.
  nsresult StartServiceLookups(nsIDNSService* aDns, bool aDirectTls);
  // Sets up a transport to the next server to try.
  nsresult ConnectToNextServer();
  // Tells an observer that wants the words, right before the error of a
  // connection that never came up, which server was the last of several.
  void ExplainLastServer(nsresult aError);
  // The server is spoken to with TLS from the first byte, as a direct-TLS
  // SRV record asks: SNI and certificate name the domain, ALPN names XMPP.
  nsresult PrepareDirectTls(const nsCString& aDomain);
  // Drops a transport whose set-up failed half-way, closing the streams it
  // opened, so that the socket is idle again.
  void AbandonTransport();
  // A failure before any transport exists: OnError, then STATUS_CLOSED.
  void FailBeforeTransport(nsresult aError);
  // Closes both streams, writing the stream end first when asked.
  nsresult Close(bool aWriteStreamEnd);
  nsresult CreateParser();
  nsresult WriteProxyRequest();

  ConnectionState mConnectionState = ConnectionState::kIdle;
  // Where the transport connects: the server, or the HTTP proxy.
  nsCString mHost;
  int32_t mPort = 0;
  // The server behind an HTTP proxy; mTunnelPort 0 means no tunnel.
  nsCString mTunnelHost;
  uint32_t mTunnelPort = 0;
  // TLS from the first byte through a tunnel: the transport starts plain,
  // and TLS starts once the proxy has opened the tunnel.
  bool mTunnelTls = false;
  // With the owner's options: a failed connection goes on with the next
  // server, and the servers still to try.
  bool mTryEveryServer = false;
  imXmppServerCandidates mCandidates;
  // The current server is a direct-TLS one.
  bool mDirectTlsServer = false;
  // How many servers this Connect has tried, and the last one, as text.
  uint32_t mServersTried = 0;
  nsCString mLastServer;
  nsCOMPtr<nsIParser> mParser;
  imXmppStreamSink mStreamSink;
  imXmppSerializer mSerializer;
  imXmppNegotiation mNegotiation{*this};
  imXmppKeepAlive mKeepAlive{*this};
  nsCOMPtr<nsIInterfaceRequestor> mSecurityCallbacks;
  nsCOMPtr<imIXmppSocketObserver> mObserver;
  nsCOMPtr<nsISocketTransport> mTransport;
  nsCOMPtr<nsIOutputStream> mOutput;
  nsCOMPtr<nsIInputStream> mInput;
  nsCOMPtr<imIXmppSocketListener> mListener;
  nsCOMPtr<imXmppTransportListener> mTransportListener;
  nsCOMPtr<nsICryptoHash> mHash;
};
