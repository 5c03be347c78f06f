/// @file
/// Socket transports, their service, their event sink, proxy descriptions
/// and the TLS control.
#pragma once

#include <nspr/prio.h>

#include "nsIInterfaceRequestor.h"
#include "nsIStreams.h"
#include "nsIThread.h"
#include "nsString.h"

class nsITransport;

/// Hears a transport's progress.
class nsITransportEventSink : public nsISupports {
 public:
  NS_DECLARE_IID("eda4f520-67f7-484b-a691-8c3226a5b0a6");

  /// `aStatus` is one of the NS_NET_STATUS_ codes.
  virtual nsresult OnTransportStatus(nsITransport* aTransport, nsresult aStatus, uint64_t aProgress,
                                     uint64_t aProgressMax) = 0;
};

/// A connection with a stream in each direction.
class nsITransport : public nsISupports {
 public:
  NS_DECLARE_IID("033f870c-ce8a-4846-bbf0-6dc359cf7538");

  static constexpr uint32_t OPEN_BLOCKING = 1;  ///< The stream waits instead of failing.

  /// The stream of what the peer sends; the segment arguments are
  /// ignored.
  virtual nsresult OpenInputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                                   nsIInputStream** aResult) = 0;
  /// The stream to the peer (OPEN_BLOCKING in `aFlags` for a blocking one);
  /// the segment arguments are ignored.
  virtual nsresult OpenOutputStream(uint32_t aFlags, uint32_t aSegmentSize, uint32_t aSegmentCount,
                                    nsIOutputStream** aResult) = 0;
  /// Stops the transport with `aReason`.
  virtual nsresult Close(nsresult aReason) = 0;
  /// Status events go to `aSink`, dispatched to `aTarget`.
  virtual nsresult SetEventSink(nsITransportEventSink* aSink, nsIEventTarget* aTarget) = 0;
};

/// A TCP connection, optionally with TLS. It starts connecting when the first
/// of its streams is opened and reports NS_NET_STATUS_RESOLVING_HOST,
/// NS_NET_STATUS_CONNECTING_TO and NS_NET_STATUS_CONNECTED_TO (for "ssl" once
/// the TLS handshake is done) to its event sink. The input stream is
/// non-blocking; the output stream takes every byte it is given and the event
/// loop sends them in order. When the transport stops, the input stream
/// gives the stop status once the bytes that came before it have been read:
///   - the peer closed the connection cleanly: the end of the stream (Read
///     gives 0 bytes with NS_OK);
///   - a network failure: NS_ERROR_NET_RESET, NS_ERROR_CONNECTION_REFUSED,
///     NS_ERROR_UNKNOWN_HOST, NS_ERROR_NET_TIMEOUT (see the setting
///     network.connect_timeout_ms), NS_ERROR_UNKNOWN_PROXY_TYPE,
///     NS_ERROR_NET_UNREACHABLE;
///   - a failure on this side while connecting: NS_ERROR_NO_DESCRIPTORS,
///     NS_ERROR_NO_LOCAL_ADDRESS, NS_ERROR_OUT_OF_MEMORY;
///   - TLS: NS_ERROR_TLS_HANDSHAKE_FAILED or one of the NS_ERROR_TLS_CERT_
///     codes;
///   - Close(aReason): aReason, or NS_BASE_STREAM_CLOSED for a success code;
///     what was still unread or unsent is dropped;
///   - both streams closed by the owner: NS_BASE_STREAM_CLOSED, after the
///     bytes written before the output stream was closed have been sent.
class nsISocketTransport : public nsITransport {
 public:
  NS_DECLARE_IID("c6d248b4-4bac-4f12-b6f6-926647dec84c");

  /// The remote and the local address of the connection (NSPR layout, port
  /// and IPv4 address in network order); NS_ERROR_NOT_CONNECTED until the
  /// TCP connection is up.
  virtual nsresult GetPeerAddr(PRNetAddr* aAddress) = 0;
  /// The local address; see GetPeerAddr.
  virtual nsresult GetSelfAddr(PRNetAddr* aAddress) = 0;
  /// The TLS control (nsISSLSocketControl) of a transport made with a TLS
  /// socket type; null otherwise.
  virtual nsresult GetSecurityInfo(nsISupports** aResult) = 0;
  /// The callbacks asked about certificates, or null.
  virtual nsresult GetSecurityCallbacks(nsIInterfaceRequestor** aResult) = 0;
  /// Sets them: an nsIBadCertListener found through them decides about
  /// certificates that fail verification.
  virtual nsresult SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;

  /// The host's IPv6 and IPv4 addresses are tried taking turns, a new
  /// attempt every 250 ms while the earlier ones go on, the first to connect
  /// winning (RFC 8305), instead of one after the other in the resolver's
  /// order.
  static constexpr uint32_t HAPPY_EYEBALLS = 1;
  /// How the transport connects (the flags above); 0 by default. Only
  /// before its streams are opened: NS_ERROR_ALREADY_INITIALIZED afterwards.
  virtual nsresult SetConnectionFlags(uint32_t aFlags) = 0;
  /// TCP keep-alive, now or as soon as the TCP connection is up: after
  /// `aIdleSeconds` with nothing received the system probes the peer, then
  /// every `aProbeSeconds` while no answer comes; after
  /// NS_SOCKET_KEEPALIVE_PROBES unanswered probes the transport stops with
  /// NS_ERROR_NET_TIMEOUT. An `aIdleSeconds` of 0 turns it off (the
  /// default); an `aProbeSeconds` of 0 probes every second. Values past the
  /// system's range are clamped to it.
  virtual nsresult SetKeepAlive(uint32_t aIdleSeconds, uint32_t aProbeSeconds) = 0;
};

/// How many keep-alive probes in a row may go unanswered.
constexpr uint32_t NS_SOCKET_KEEPALIVE_PROBES = 3;

/// A proxy to connect through.
class nsIProxyInfo : public nsISupports {
 public:
  NS_DECLARE_IID("87e1d566-76e4-4901-a7f1-a1721f41c2be");

  /// The proxy's host.
  virtual nsresult GetHost(nsACString& aHost) = 0;
  /// The proxy's port.
  virtual nsresult GetPort(int32_t* aPort) = 0;
  /// "http", "socks", ...
  virtual nsresult GetType(nsACString& aType) = 0;
};

/// Makes socket transports.
class nsISocketTransportService : public nsISupports {
 public:
  NS_DECLARE_IID("7b19ac06-a5fb-11d9-9f82-0011246ecd24");

  /// A transport to `aHost`:`aPort` that starts connecting when its streams
  /// are used. `aTypes` names the socket types: none (plain TCP), "ssl" (TLS
  /// from the first byte) or "starttls" (plain until StartTLS); another name
  /// fails with NS_ERROR_UNKNOWN_SOCKET_TYPE. A proxy of type "http" is left
  /// to the owner, who tunnels through it and gives the proxy's host and
  /// port here; any other proxy type makes the transport stop with
  /// NS_ERROR_UNKNOWN_PROXY_TYPE instead of connecting.
  virtual nsresult CreateTransport(const char** aTypes, uint32_t aTypeCount,
                                   const nsACString& aHost, int32_t aPort, nsIProxyInfo* aProxyInfo,
                                   nsISocketTransport** aResult) = 0;
};

/// The TLS side of a socket transport.
class nsISSLSocketControl : public nsISupports {
 public:
  NS_DECLARE_IID("8b3e8488-1dd2-11b2-b547-956290be347c");

  /// Switches a "starttls" connection to TLS: the handshake runs on the event
  /// loop, bytes written from now on go out encrypted once it is done, and
  /// bytes received before the switch stay readable as they came.
  /// NS_ERROR_NOT_CONNECTED before the TCP connection is up,
  /// NS_ERROR_ALREADY_INITIALIZED when TLS is already on (a second call, or a
  /// transport made with "ssl").
  virtual nsresult StartTLS() = 0;
  /// The name the server's certificate must carry (and that is sent as the
  /// server name indication): by default the host given to CreateTransport.
  /// An XMPP client sets the account's domain here, since the certificate
  /// names the domain rather than the host a lookup found. Only before the
  /// handshake starts: NS_ERROR_ALREADY_INITIALIZED afterwards.
  virtual nsresult SetExpectedServerName(const nsACString& aName) = 0;
  /// The application protocols offered in the handshake (ALPN, RFC 7301),
  /// their names separated by commas ("xmpp-client"); none by default. A
  /// server that chooses none is accepted. Only before the handshake starts:
  /// NS_ERROR_ALREADY_INITIALIZED afterwards; NS_ERROR_INVALID_ARG for an
  /// empty name or one longer than 255 bytes.
  virtual nsresult SetAlpnProtocols(const nsACString& aProtocols) = 0;
};

/// The class ID of the socket transport service.
constexpr nsCID NS_SOCKETTRANSPORTSERVICE_CID = nsID::Parse("c07e81e0-ef12-11d2-92b6-00105a1b0d64");
