/// @file
/// One account's session with its server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imIXmppSocket.h"
#include "imclient/Element.h"
#include "imclient/Jid.h"
#include "imclient/Roster.h"
#include "imclient/SessionEnd.h"
#include "imclient/Settings.h"
#include "imclient/Stanzas.h"

namespace imclient {

/// An XMPP client session on the module's socket: it logs in with its
/// Settings, hands the stanzas that arrive to the handlers by kind, answers
/// the requests nobody handles, and reports the session's end once, with
/// the reason.
///
/// The module must be loaded (NS_LoadModule, or NSGetModule and
/// RegisterSelf) before Connect: the client creates its socket by contract
/// ID. Everything runs on the host's main thread: call the client there,
/// and run the main loop (NS_ProcessEventsUntil, or Run) for anything to
/// happen; every handler is called from the loop. A handler may call the
/// client (send, disconnect, connect again after the end) but must not
/// destroy it.
///
/// Handlers see stanzas only once the session is ready; what the
/// negotiation exchanges before is its own (OnElement shows it all).
class Client {
 public:
  /// Any handler of an element: a stanza that arrived, or the reply to a
  /// request.
  using ElementHandler = std::function<void(const Element& aElement)>;

  /// A client for the account of `aSettings`, which it holds and gives to
  /// its socket.
  explicit Client(nsCOMPtr<Settings> aSettings);
  /// Closes the stream if a session is running, without calling handlers.
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  /// The session is ready: stanzas can be sent.
  void OnReady(std::function<void()> aHandler);
  /// The session has ended, for whatever reason; called once per session
  /// that Connect started.
  void OnEnd(std::function<void(const SessionEnd& aEnd)> aHandler);
  /// Every state the socket reports (imIXmppSocketObserver::STATUS_...).
  void OnState(std::function<void(uint32_t aState)> aHandler);
  /// Every message stanza; those of type "error" carry a StanzaError.
  void OnMessage(ElementHandler aHandler);
  /// Every presence stanza, subscription requests included.
  void OnPresence(ElementHandler aHandler);
  /// The iq requests (type "get" or "set") whose payload is in
  /// `aNamespace`. The handler answers with Send(IqResult(...)) or
  /// Send(IqError(...)). Requests for a namespace without a handler are
  /// answered with the error "service-unavailable", requests without
  /// exactly one payload with "bad-request". An empty handler removes the
  /// namespace's handler. The roster handles "jabber:iq:roster".
  void OnIq(std::string aNamespace, ElementHandler aHandler);
  /// Every element of the stream in both directions, negotiation
  /// included, before the client acts on it: for traces. `aKind` is one of
  /// the ELEMENT_KIND_ values; `aReceived` tells the direction.
  void OnElement(
      std::function<void(const Element& aElement, uint16_t aKind, bool aReceived)> aHandler);

  /// Starts a session: connects, negotiates TLS, authenticates, binds the
  /// resource. NS_OK means the session's end will be reported by OnEnd; a
  /// failure (the module is not loaded, a session is already running, a
  /// setting the socket refused) means no session started and nothing will
  /// be reported.
  nsresult Connect();
  /// Ends the session: closes the stream, and OnEnd follows once the
  /// connection is down. Also stops a session that is still connecting.
  /// NS_ERROR_NOT_INITIALIZED when no session is running.
  nsresult Disconnect();
  /// Sends a stanza (see Stanzas.h). IM_ERROR_NOT_CONNECTED unless the
  /// session is ready (OnReady); NS_ERROR_INVALID_ARG for a null element.
  nsresult Send(const Element& aStanza);
  /// Sends an iq request and calls `aOnReply` once: with the reply (of type
  /// "result", or "error" with its StanzaError) from the entity the request
  /// went to, or with a null Element when the session ends first. An iq
  /// without an id gets one; NS_ERROR_INVALID_ARG for what is not an iq of
  /// type "get" or "set", or an id that a request still waiting has.
  nsresult SendIq(Element aIq, ElementHandler aOnReply);

  /// For small programs: starts a session unless one is running, runs the
  /// main loop until it has ended and returns how it ended. When `aTimeout`
  /// passes first, the session is ended and reports NS_ERROR_NET_TIMEOUT.
  SessionEnd Run(std::chrono::milliseconds aTimeout);

  /// Whether the session is ready.
  bool IsReady() const;
  /// The account's address with the resource the server bound; the
  /// account's address before that.
  Jid BoundJid() const;
  /// The account's roster and presence subscriptions.
  Roster& GetRoster();
  /// The socket, for what this layer does not cover (security callbacks,
  /// addresses); null before the first Connect.
  imIXmppSocket* Socket() const;

 private:
  friend class Roster;
  struct State;
  std::unique_ptr<State> mState;
  Roster mRoster;
};

}  // namespace imclient
