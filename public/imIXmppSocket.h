/// @file
/// An XMPP client connection.
#pragma once

#include "imIXmppSocketListener.h"
#include "imIXmppSocketObserver.h"
#include "nsIDOMElement.h"
#include "nsIInterfaceRequestor.h"

// Which part of an element an event or a write concerns.
constexpr uint16_t ELEMENT_KIND_STREAM_START = 1;  ///< the start tag, left open
constexpr uint16_t ELEMENT_KIND_STREAM_END = 2;    ///< the end tag
constexpr uint16_t ELEMENT_KIND_TOP_LEVEL = 3;     ///< the whole element

// The module's own result codes.
constexpr nsresult IM_ERROR_PROXY_REFUSED = 0x807B0004;  ///< The HTTP proxy refused the tunnel.
constexpr nsresult IM_ERROR_BAD_DATA = 0x807B0005;       ///< Server data that cannot be decoded.
constexpr nsresult IM_ERROR_TLS_FAILED = 0x807B0006;   ///< STARTTLS not offered, refused or failed.
constexpr nsresult IM_ERROR_AUTH_FAILED = 0x807B0007;  ///< Authentication failed.
constexpr nsresult IM_ERROR_ALREADY_CONNECTED = 0x807B0008;    ///< Connect while connected.
constexpr nsresult IM_ERROR_CONNECT_IN_PROGRESS = 0x807B0009;  ///< Connect while connecting.
/// A stream error or an unexpected reply.
constexpr nsresult IM_ERROR_UNEXPECTED_ELEMENT = 0x807B000A;
constexpr nsresult IM_ERROR_NOT_A_STREAM = 0x807B000B;  ///< The server opened no XMPP stream.
constexpr nsresult IM_ERROR_SESSION_SETUP_FAILED = 0x807B000D;  ///< Binding or session refused.
constexpr nsresult IM_ERROR_NOT_CONNECTED = 0x807B000F;         ///< Send while not connected.
/// The login would have sent the password as it is (SASL PLAIN, or the
/// legacy password where the server asks for no digest) over a stream that
/// TLS does not protect; nothing was sent. Use TLS (STARTTLS or TLS from
/// the first byte), or, where a network is trusted, let the host set the
/// platform setting "xmpp.allow_cleartext_password" to "true".
constexpr nsresult IM_ERROR_CLEARTEXT_PASSWORD = 0x807B0011;

/// One client connection to an XMPP server: the component
/// IM_XMPPSOCKET_CONTRACTID. Its owner opens it with a listener (the
/// settings) and an observer (the events), connects it, sends stanzas once
/// the observer has heard OnReady and hears every element that arrives.
/// Everything runs on the host's main thread: call it there and run the
/// main loop; every callback comes from the loop. The socket can connect
/// again once a connection has ended.
class imIXmppSocket : public nsISupports {
 public:
  NS_DECLARE_IID("fa01f1e5-887f-45b8-b7f2-2a1ae03f56ec");

  /// Whether the transport is connected (until it has stopped, also after
  /// Disconnect).
  virtual nsresult GetConnected(PRBool* aConnected) = 0;
  /// Whether STARTTLS has completed on this connection (not set for TLS from
  /// the first byte).
  virtual nsresult GetTlsStarted(PRBool* aTlsStarted) = 0;
  /// Whether the stream runs XMPP 1.0 negotiation.
  virtual nsresult GetXmpp10Stream(PRBool* aXmpp10Stream) = 0;
  /// The security callbacks given to each new transport, or null.
  virtual nsresult GetSecurityCallbacks(nsIInterfaceRequestor** aCallbacks) = 0;
  /// Takes effect at the next connection.
  virtual nsresult SetSecurityCallbacks(nsIInterfaceRequestor* aCallbacks) = 0;
  /// The server's address as text ("192.0.2.1", or eight groups of IPv6).
  virtual nsresult GetPeerAddress(nsACString& aAddress) = 0;
  /// The local address, in the same form.
  virtual nsresult GetLocalAddress(nsACString& aAddress) = 0;
  /// Keeps `aListener` and `aObserver` (a reference to each, as long as the
  /// socket lives) and makes what the socket needs.
  /// NS_ERROR_ALREADY_INITIALIZED when already open, NS_ERROR_NULL_POINTER
  /// when either is null.
  virtual nsresult Open(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver) = 0;
  /// Starts a connection: asks the listener for the server, looks it up
  /// in DNS unless one is configured, and connects. Everything after comes
  /// through the observer. NS_ERROR_NOT_INITIALIZED before Open,
  /// IM_ERROR_ALREADY_CONNECTED or IM_ERROR_CONNECT_IN_PROGRESS while a
  /// connection is up or starting.
  virtual nsresult Connect() = 0;
  /// Writes the stream's end and closes the connection; the observer hears
  /// STATUS_DISCONNECTED now, OnDisconnected and STATUS_CLOSED once the
  /// transport has stopped. NS_ERROR_NOT_INITIALIZED without a transport
  /// (also while only the lookup runs), NS_BASE_STREAM_CLOSED when already
  /// closing.
  virtual nsresult Disconnect() = 0;
  /// Writes the part of `aElement` that `aKind` names (ELEMENT_KIND_TOP_LEVEL
  /// for a stanza), after telling the observer. An element in no namespace
  /// (made with CreateElement), and its descendants in no namespace, are
  /// written in the stream's default namespace, jabber:client, as a server
  /// expects of a stanza. Text that XML cannot carry (control characters
  /// other than TAB, LF and CR, unpaired surrogates, U+FFFE, U+FFFF)
  /// anywhere in the element makes Send fail with NS_ERROR_ILLEGAL_VALUE,
  /// and nothing is written. IM_ERROR_NOT_CONNECTED before the connection
  /// is up, and, for TLS from the first byte through an HTTP proxy, until
  /// the proxy's tunnel stands and TLS has started in it (the stanza would
  /// otherwise reach the proxy in the clear).
  virtual nsresult Send(nsIDOMElement* aElement, uint16_t aKind) = 0;
};

/// The socket's contract ID.
constexpr const char* IM_XMPPSOCKET_CONTRACTID = "@orvalen/xmppsocket;1";
/// The socket's class ID.
constexpr nsCID IM_XMPPSOCKET_CID = nsID::Parse("2c9c157c-aa81-4496-b3d3-d626fd868441");
