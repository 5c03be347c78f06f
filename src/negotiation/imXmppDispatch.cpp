// Every element event of the incoming stream passes through here: first to
// the observer, then to the negotiation step it answers.
#include <nspr/prprf.h>

#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kStreamsNamespace[] = u"http://etherx.jabber.org/streams";
constexpr char16_t kTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kStream[] = u"stream";
constexpr char16_t kFeatures[] = u"features";
constexpr char16_t kIq[] = u"iq";
constexpr char16_t kId[] = u"id";
constexpr char16_t kType[] = u"type";
constexpr char16_t kVersion[] = u"version";
constexpr char16_t kTypeGet[] = u"get";
constexpr char16_t kLegacyAuthId[] = u"auth_1";
constexpr char16_t kBindId[] = u"bind_1";
constexpr char16_t kSessionId[] = u"session_1";

// Reads a leading decimal number the way "%f" does; a text that does not
// begin with a number counts as 0.
float StreamVersion(const nsString& aVersion) {
  const nsCString text = NS_ConvertUTF16toUTF8(aVersion);
  float number = 0;
  if (PR_sscanf(text.c_str(), "%f", &number) != 1) return 0;
  return number;
}
}  // namespace

nsresult imXmppSocket::DispatchElement(nsIDOMElement* aElement, uint16_t aKind) {
  if (observer) observer->OnElementReceived(aElement, aKind);
  if (aKind == ELEMENT_KIND_TOP_LEVEL) return RouteElement(aElement);
  if (aKind == ELEMENT_KIND_STREAM_START) return HandleStreamStart(aElement);
  // The server has ended its stream.
  Disconnect();
  return NS_OK;
}

void imXmppSocket::RunReadyStep() {
  sessionEstablished = true;
  if (observer) {
    observer->OnStateChange(imIXmppSocketObserver::STATUS_READY);
    observer->OnReady();
  }
}

nsresult imXmppSocket::HandleStreamStart(nsIDOMElement* aRoot) {
  nsString localName;
  aRoot->GetLocalName(localName);
  if (localName != kStream) return IM_ERROR_NOT_A_STREAM;

  nsString version;
  if (NS_FAILED(aRoot->GetAttribute(nsString(kId), streamId)) ||
      NS_FAILED(aRoot->GetAttribute(nsString(kVersion), version))) {
    return IM_ERROR_BAD_DATA;
  }

  // A failed question ends the stream start: its answer is not to be read.
  PRBool useXmpp10 = PR_FALSE;
  nsresult rv = listener->GetUseXmpp10(&useXmpp10);
  if (NS_FAILED(rv)) return rv;
  xmpp10Stream = useXmpp10 && StreamVersion(version) >= 1.0f;
  if (xmpp10Stream) return NS_OK;
  // A server that does not speak XMPP 1.0 cannot offer STARTTLS.
  rv = CheckTlsRequirement();
  if (NS_FAILED(rv)) return rv;

  PRBool skipAuthentication = PR_FALSE;
  rv = listener->GetSkipAuthentication(&skipAuthentication);
  if (NS_FAILED(rv)) return rv;
  if (skipAuthentication) {
    authenticated = true;
    RunReadyStep();
    return NS_OK;
  }
  return RequestLegacyAuth();
}

nsresult imXmppSocket::RouteElement(nsIDOMElement* aElement) {
  nsString namespaceURI;
  nsString localName;
  aElement->GetNamespaceURI(namespaceURI);
  aElement->GetLocalName(localName);

  if (namespaceURI == kStreamsNamespace) {
    // A stream error lands here too: the owner has seen it, and the stream
    // cannot go on.
    if (localName == kFeatures) return HandleFeatures(aElement);
    return IM_ERROR_UNEXPECTED_ELEMENT;
  }
  if (namespaceURI == kTlsNamespace) return HandleTlsReply(aElement);
  if (namespaceURI == kSaslNamespace) return HandleSaslReply(aElement);
  if (namespaceURI != kClientNamespace || localName != kIq) return NS_OK;

  nsString id;
  nsString type;
  aElement->GetAttribute(nsString(kId), id);
  aElement->GetAttribute(nsString(kType), type);
  if (id == kLegacyAuthId && type != kTypeGet) return HandleLegacyAuthReply(aElement);
  if (id == kBindId) {
    nsresult rv = HandleBindReply(aElement);
    if (NS_FAILED(rv)) return rv;
    if (!resourceBound) return NS_OK;
    if (pendingSession) {
      rv = RequestSession(pendingSession);
      pendingSession = nullptr;
      return rv;
    }
    RunReadyStep();
    return NS_OK;
  }
  if (id == kSessionId) return HandleSessionReply(aElement);
  return NS_OK;
}
