// The negotiation's state and its dispatch: the stream start chooses the
// road, and every negotiation element goes to the step whose request it
// answers, or ends the negotiation when no such request is outstanding.
#include "negotiation/imXmppNegotiation.h"

#include <nspr/prprf.h>

#include <string_view>

namespace {
constexpr std::u16string_view kStreamsNamespace = u"http://etherx.jabber.org/streams";
constexpr std::u16string_view kTlsNamespace = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr std::u16string_view kSaslNamespace = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr std::u16string_view kClientNamespace = u"jabber:client";
constexpr std::u16string_view kStream = u"stream";
constexpr std::u16string_view kFeatures = u"features";
constexpr std::u16string_view kIq = u"iq";
constexpr std::u16string_view kId = u"id";
constexpr std::u16string_view kType = u"type";
constexpr std::u16string_view kVersion = u"version";
constexpr std::u16string_view kTypeGet = u"get";
constexpr std::u16string_view kLegacyAuthId = u"auth_1";
constexpr std::u16string_view kBindId = u"bind_1";
constexpr std::u16string_view kSessionId = u"session_1";
// The routed element's names keep at most this much room between stanzas.
constexpr size_t kKeptNameUnits = 256;

// Reads a leading decimal number the way "%f" does; a text that does not
// begin with a number counts as 0.
float StreamVersion(const nsString& aVersion) {
  const nsCString text = NS_ConvertUTF16toUTF8(aVersion);
  float number = 0;
  if (PR_sscanf(text.c_str(), "%f", &number) != 1) return 0;
  return number;
}
}  // namespace

imXmppNegotiation::imXmppNegotiation(imXmppNegotiationHost& aHost) : mHost(aHost) {}

void imXmppNegotiation::Reset(imIXmppSocketListener* aListener, imIXmppSocketObserver* aObserver,
                              nsIDOMDocument* aDocument, nsICryptoHash* aHash, bool aDirectTls) {
  mListener = aListener;
  mObserver = aObserver;
  mDocument = aDocument;
  mHash = aHash;
  Enter(State::kAwaitingStreamStart);
  mTlsStarted = false;
  mDirectTls = aDirectTls;
  mAuthenticated = false;
  mXmpp10Stream = false;
  mStreamId.clear();
  mPendingSession = nullptr;
}

void imXmppNegotiation::Enter(State aState, std::unique_ptr<imSaslMechanism> aMechanism) {
  mState = aState;
  mMechanism = std::move(aMechanism);
}

nsresult imXmppNegotiation::HandleStreamStart(nsIDOMElement* aRoot) {
  nsresult rv = StartStream(aRoot);
  if (NS_FAILED(rv)) Enter(State::kFailed);
  return rv;
}

nsresult imXmppNegotiation::HandleElement(nsIDOMElement* aElement) {
  nsresult rv = RouteElement(aElement);
  if (NS_FAILED(rv)) Enter(State::kFailed);
  return rv;
}

nsresult imXmppNegotiation::RunReadyStep() {
  // What the socket does on a ready connection starts before the owner
  // hears of it, and a failure there ends the negotiation instead.
  nsresult rv = mHost.OnSessionReady();
  if (NS_FAILED(rv)) return rv;
  Enter(State::kReady);
  if (mObserver) {
    mObserver->OnStateChange(imIXmppSocketObserver::STATUS_READY);
    // An owner that disconnected on hearing the state has ended the
    // session already.
    if (mHost.StreamOpen()) mObserver->OnReady();
  }
  return NS_OK;
}

nsresult imXmppNegotiation::StartStream(nsIDOMElement* aRoot) {
  nsString localName;
  aRoot->GetLocalName(localName);
  if (localName != kStream) return IM_ERROR_NOT_A_STREAM;
  // A parser reads one root per stream, and a new stream follows only the
  // restarts that asked for it.
  if (mState != State::kAwaitingStreamStart) return IM_ERROR_UNEXPECTED_ELEMENT;

  nsString version;
  if (NS_FAILED(aRoot->GetAttribute(nsString(kId), mStreamId)) ||
      NS_FAILED(aRoot->GetAttribute(nsString(kVersion), version))) {
    return IM_ERROR_BAD_DATA;
  }

  // A failed question ends the stream start: its answer is not to be read.
  PRBool useXmpp10 = PR_FALSE;
  nsresult rv = mListener->GetUseXmpp10(&useXmpp10);
  if (NS_FAILED(rv)) return rv;
  mXmpp10Stream = useXmpp10 && StreamVersion(version) >= 1.0f;
  // Only a SASL success restarts an authenticated stream, and SASL is
  // XMPP 1.0's: a server that now leaves the version out would have the
  // legacy login hand it the password, which the SASL exchange kept from it.
  if (mAuthenticated && !mXmpp10Stream) return IM_ERROR_UNEXPECTED_ELEMENT;
  if (mXmpp10Stream) {
    Enter(State::kAwaitingFeatures);
    return NS_OK;
  }
  // The legacy road, and it alone from here on. A server that does not
  // speak XMPP 1.0 cannot offer STARTTLS.
  bool ready = false;
  rv = ClearToAuthenticate(ready);
  if (NS_FAILED(rv) || ready) return rv;
  return TakeLegacyRoad();
}

nsresult imXmppNegotiation::ClearToAuthenticate(bool& aReady) {
  aReady = false;
  nsresult rv = CheckTlsRequirement();
  if (NS_FAILED(rv)) return rv;
  PRBool skipAuthentication = PR_FALSE;
  rv = mListener->GetSkipAuthentication(&skipAuthentication);
  if (NS_FAILED(rv)) return rv;
  if (skipAuthentication) {
    mAuthenticated = true;
    aReady = true;
    return RunReadyStep();
  }
  return NS_OK;
}

nsresult imXmppNegotiation::RouteElement(nsIDOMElement* aElement) {
  nsString& namespaceURI = mRouteNamespace;
  nsString& localName = mRouteLocalName;
  // A peer's odd long name is not kept for the rest of the stream.
  if (namespaceURI.capacity() > kKeptNameUnits) namespaceURI = nsString();
  if (localName.capacity() > kKeptNameUnits) localName = nsString();
  aElement->GetNamespaceURI(namespaceURI);
  aElement->GetLocalName(localName);

  if (namespaceURI == kStreamsNamespace) {
    // A stream error lands here too: the owner has seen it, and the stream
    // cannot go on.
    if (localName == kFeatures && mState == State::kAwaitingFeatures) {
      return HandleFeatures(aElement);
    }
    return IM_ERROR_UNEXPECTED_ELEMENT;
  }
  if (namespaceURI == kTlsNamespace) {
    if (mState != State::kAwaitingProceed) return IM_ERROR_UNEXPECTED_ELEMENT;
    return HandleTlsReply(aElement);
  }
  if (namespaceURI == kSaslNamespace) {
    if (mState != State::kSaslInProgress) return IM_ERROR_UNEXPECTED_ELEMENT;
    return HandleSaslReply(aElement);
  }
  if (namespaceURI != kClientNamespace || localName != kIq) return NS_OK;

  // The negotiation's own ids; any other iq is the owner's. An "auth_1" of
  // type "get" is a request of the server's, not a reply.
  nsString id;
  nsString type;
  aElement->GetAttribute(nsString(kId), id);
  aElement->GetAttribute(nsString(kType), type);
  if (id == kLegacyAuthId && type != kTypeGet) {
    if (mState != State::kLegacyQuerySent && mState != State::kLegacyCredentialsSent) {
      return IM_ERROR_UNEXPECTED_ELEMENT;
    }
    return HandleLegacyAuthReply(aElement);
  }
  if (id == kBindId) {
    if (mState != State::kAwaitingBind) return IM_ERROR_UNEXPECTED_ELEMENT;
    return HandleBindReply(aElement);
  }
  if (id == kSessionId) {
    if (mState != State::kAwaitingSession) return IM_ERROR_UNEXPECTED_ELEMENT;
    return HandleSessionReply(aElement);
  }
  return NS_OK;
}
