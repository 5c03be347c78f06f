// The stream negotiation of one connection, from the server's first stream
// root to a session that carries stanzas: STARTTLS, SASL or the legacy
// jabber:iq:auth road, resource binding and the session. It has one state,
// and takes a reply only in the state that sent its request; any other
// negotiation element ends it with IM_ERROR_UNEXPECTED_ELEMENT and nothing
// more is sent. Every step is in a file of its own; failures are returned,
// and the socket reports them and disconnects.
#pragma once

#include <memory>

#include "imIXmppSocket.h"
#include "negotiation/imXmppNegotiationHost.h"
#include "nsICryptoHash.h"
#include "nsIDOMDocument.h"
#include "sasl/imSaslMechanism.h"

class imXmppNegotiation {
 public:
  enum class State {
    // The server's stream root is awaited: the first one, or the one after
    // a restart. Whatever the old stream still brings is refused.
    kAwaitingStreamStart,
    // An XMPP 1.0 root arrived; its stream features are awaited.
    kAwaitingFeatures,
    // "starttls" went out; "proceed" or "failure" is awaited.
    kAwaitingProceed,
    // "auth" went out; the state holds the mechanism until the exchange
    // ends.
    kSaslInProgress,
    // The bind request went out (only once authenticated).
    kAwaitingBind,
    // The session request went out (only after the bind result).
    kAwaitingSession,
    // The legacy road: the query went out, then the credentials.
    kLegacyQuerySent,
    kLegacyCredentialsSent,
    // The owner has heard OnReady; only stanzas follow.
    kReady,
    // A step failed; the connection is being ended.
    kFailed,
  };

  explicit imXmppNegotiation(imXmppNegotiationHost& aHost);

  // A new connection: everything of the previous one is dropped, and the
  // server's first stream root is awaited. `aDirectTls`: the connection is
  // to a direct-TLS server (XEP-0368), under TLS from its first byte, where
  // STARTTLS is never asked for.
  void Reset(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver,
             nsIDOMDocument* aDocument, nsICryptoHash* aHash, bool aDirectTls = false);

  // The server's stream root, right after its start tag.
  nsresult HandleStreamStart(nsIDOMElement* aRoot);
  // A complete top-level element of the server's stream.
  nsresult HandleElement(nsIDOMElement* aElement);

  // STARTTLS has completed on this connection.
  bool TlsStarted() const { return mTlsStarted; }
  // The latest stream root announced XMPP 1.0 and the owner wants it.
  bool Xmpp10Stream() const { return mXmpp10Stream; }
  // A stream root is awaited: before the first, or after a restart, when
  // what the old stream still brings belongs to no stream.
  bool AwaitingStreamStart() const { return mState == State::kAwaitingStreamStart; }
  // The mechanism of the SASL exchange in progress; null in any other
  // state.
  imSaslMechanism* Mechanism() const { return mMechanism.get(); }

 private:
  // Every change of state goes through here; the mechanism belongs to the
  // SASL state and goes with it.
  void Enter(State aState, std::unique_ptr<imSaslMechanism> aMechanism = nullptr);
  nsresult RouteElement(nsIDOMElement* aElement);
  nsresult StartStream(nsIDOMElement* aRoot);
  nsresult RunReadyStep();
  // Whether TLS protects the stream: STARTTLS done, a direct-TLS server, or
  // TLS from the first byte (the owner's GetUseSSL, asked only when neither
  // of the others says so).
  nsresult StreamProtected(bool& aProtected);
  // IM_ERROR_TLS_FAILED when the owner wants TLS and the stream is still in
  // the clear: neither credentials nor stanzas go out unencrypted then.
  nsresult CheckTlsRequirement();
  // IM_ERROR_CLEARTEXT_PASSWORD when the password would go as it is (SASL
  // PLAIN, the legacy password) over a stream that TLS does not protect,
  // unless the host allows that (xmpp.allow_cleartext_password): whoever
  // can read or change such a stream could otherwise take the password by
  // offering nothing stronger.
  nsresult CheckCleartextPassword();
  // What comes before the credentials on either road: the TLS requirement,
  // then the owner's choice to skip authentication, which runs the ready
  // step and sets `aReady`.
  nsresult ClearToAuthenticate(bool& aReady);

  nsresult HandleFeatures(nsIDOMElement* aFeatures);
  nsresult RequestStartTls();
  nsresult HandleTlsReply(nsIDOMElement* aReply);
  nsresult StartSaslExchange(nsIDOMElement* aMechanisms);
  nsresult HandleSaslReply(nsIDOMElement* aReply);
  nsresult RequestBind();
  nsresult HandleBindReply(nsIDOMElement* aReply);
  nsresult RequestSession(nsIDOMElement* aFeature);
  nsresult HandleSessionReply(nsIDOMElement* aReply);
  // The legacy road when the server leads there (no SASL on offer, or a
  // root without XMPP 1.0's version) and the owner allows it.
  nsresult TakeLegacyRoad();
  nsresult RequestLegacyAuth();
  nsresult HandleLegacyAuthReply(nsIDOMElement* aReply);

  imXmppNegotiationHost& mHost;
  nsCOMPtr<imIXmppSocketListener> mListener;
  nsCOMPtr<imIXmppSocketObserver> mObserver;
  nsCOMPtr<nsIDOMDocument> mDocument;
  nsCOMPtr<nsICryptoHash> mHash;

  State mState = State::kAwaitingStreamStart;
  std::unique_ptr<imSaslMechanism> mMechanism;
  // What the connection has gained so far.
  bool mTlsStarted = false;
  bool mDirectTls = false;
  bool mAuthenticated = false;
  bool mXmpp10Stream = false;
  // The "id" of the latest stream root: the legacy digest is taken over it.
  nsString mStreamId;
  // The session feature of the latest features that offered one; the
  // session request follows the bind result when there is one.
  nsCOMPtr<nsIDOMElement> mPendingSession;
  // The names of the element being routed; members, so that their memory
  // serves every stanza of the stream.
  nsString mRouteNamespace;
  nsString mRouteLocalName;
};
