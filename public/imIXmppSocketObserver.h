/// @file
/// The owner's event sink: connection states, errors, readiness, the bound
/// resource and every element in both directions. The socket ignores what
/// these calls return.
///
/// The order of events:
/// - A connection comes up: STATUS_RESOLVING, STATUS_CONNECTING and
///   STATUS_CONNECTED as the transport reports them; then, as the
///   negotiation goes, STATUS_STARTING_TLS, STATUS_AUTHENTICATING,
///   STATUS_BINDING (before the bind request, and again before the session
///   request), OnResourceBound; at last STATUS_READY, then OnReady.
/// - The owner's Disconnect: STATUS_DISCONNECTED once our stream end is
///   written; when the transport has stopped, OnDisconnected with the
///   transport's status, then STATUS_CLOSED. A connection the owner
///   cancels while it is still coming up reports none of its
///   STATUS_RESOLVING, STATUS_CONNECTING or STATUS_CONNECTED after that.
/// - The server ends its stream: as for the owner's Disconnect.
/// - Every failure on a connection that is up or coming up (the proxy's
///   refusal, STARTTLS, authentication, any step of the negotiation, input
///   that cannot be parsed, and, with the keep-alive of
///   imIXmppSocketOptions, a server silent after a ping,
///   NS_ERROR_NET_TIMEOUT): OnError with the failure, STATUS_DISCONNECTED
///   (our stream end is written when the stream had begun), then, once the
///   transport has stopped, OnDisconnected and STATUS_CLOSED. Nothing else
///   is sent after the failure.
/// - The connection is lost or never made (refused, unknown host, time-out,
///   the TLS handshake, a reset, the server closing without ending its
///   stream): OnError with the network or TLS code (NS_ERROR_NET_INTERRUPT
///   for a close without the stream end), OnDisconnected with the same code,
///   then STATUS_CLOSED.
/// - A failure before any transport exists (the lookup says the domain
///   offers no XMPP service, or the transport cannot be set up after the
///   lookup): OnError, then STATUS_CLOSED.
/// - The owner may call Disconnect from inside any of these calls: the
///   socket acts on nothing more of what it was doing (the element it was
///   showing, the request it was about to send), and from
///   STATUS_DISCONNECTED on it neither fails nor sends by itself. It may
///   also let go of the socket there, which lives until the call returns.
///
/// After STATUS_CLOSED the socket is idle and Connect may be called again.
#pragma once

#include "nsIDOMElement.h"

/// The socket's events, on the main thread. A socket keeps its observer
/// until it is destroyed.
class imIXmppSocketObserver : public nsISupports {
 public:
  NS_DECLARE_IID("a63d840f-465b-4847-b3af-10104b3cea45");

  static constexpr uint32_t STATUS_CLOSED = 0;          ///< The transport has stopped.
  static constexpr uint32_t STATUS_RESOLVING = 2;       ///< Looking up the host.
  static constexpr uint32_t STATUS_CONNECTING = 3;      ///< Connecting.
  static constexpr uint32_t STATUS_CONNECTED = 4;       ///< Connected; the stream starts.
  static constexpr uint32_t STATUS_STARTING_TLS = 5;    ///< STARTTLS requested.
  static constexpr uint32_t STATUS_AUTHENTICATING = 6;  ///< Authenticating.
  static constexpr uint32_t STATUS_BINDING = 7;  ///< Binding the resource or starting the session.
  static constexpr uint32_t STATUS_READY = 8;    ///< Ready for stanzas.
  static constexpr uint32_t STATUS_DISCONNECTED = 9;  ///< Disconnect has closed the connection.

  /// The session is ready; always right after OnStateChange(STATUS_READY),
  /// unless the owner disconnected on hearing that state.
  virtual nsresult OnReady() = 0;
  /// The transport has stopped with `aStatus`; STATUS_CLOSED follows.
  virtual nsresult OnDisconnected(nsresult aStatus) = 0;
  /// A failure that ends the connection (see the file's notes for what
  /// follows). `aData` is always 0.
  virtual nsresult OnError(nsresult aError, uint32_t aData) = 0;
  /// The resource part of the bound address.
  virtual nsresult OnResourceBound(const nsAString& aResource) = 0;
  /// Every element the server sends, before the socket acts on it; but
  /// not a stanza that comes after the server's consent to TLS or its SASL
  /// success and before the new stream's root, which belongs to no stream
  /// (it ends the connection with IM_ERROR_UNEXPECTED_ELEMENT).
  virtual nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) = 0;
  /// Before every element is written; `aFromSend` tells whether it came
  /// through Send or from the socket itself.
  virtual nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool aFromSend) = 0;
  /// The connection has reached the state `aState` (a STATUS_ value).
  virtual nsresult OnStateChange(uint32_t aState) = 0;
};

/// Declares every operation of imIXmppSocketObserver in a class that
/// implements them.
#define IM_DECL_IMIXMPPSOCKETOBSERVER                                                         \
  nsresult OnReady() override;                                                                \
  nsresult OnDisconnected(nsresult aStatus) override;                                         \
  nsresult OnError(nsresult aError, uint32_t aData) override;                                 \
  nsresult OnResourceBound(const nsAString& aResource) override;                              \
  nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) override;               \
  nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool aFromSend) override; \
  nsresult OnStateChange(uint32_t aState) override;
