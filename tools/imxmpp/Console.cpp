#include "Console.h"

#include <cstdio>

#include "Trace.h"
#include "imIXmppSocket.h"

namespace {
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kStreamNamespace[] = u"http://etherx.jabber.org/streams";
constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";

const char* StateName(uint32_t aState) {
  switch (aState) {
    case imIXmppSocketObserver::STATUS_CLOSED:
      return "closed";
    case imIXmppSocketObserver::STATUS_RESOLVING:
      return "resolving";
    case imIXmppSocketObserver::STATUS_CONNECTING:
      return "connecting";
    case imIXmppSocketObserver::STATUS_CONNECTED:
      return "connected";
    case imIXmppSocketObserver::STATUS_STARTING_TLS:
      return "starting TLS";
    case imIXmppSocketObserver::STATUS_AUTHENTICATING:
      return "authenticating";
    case imIXmppSocketObserver::STATUS_BINDING:
      return "binding the resource";
    case imIXmppSocketObserver::STATUS_READY:
      return "ready";
    case imIXmppSocketObserver::STATUS_DISCONNECTED:
      return "disconnected";
    default:
      return "unknown";
  }
}

// The text of the first child element named `aName`.
std::string ChildText(nsIDOMElement* aElement, const char16_t* aName) {
  nsCOMPtr<nsIDOMNodeList> found;
  aElement->GetElementsByTagName(nsString(aName), getter_AddRefs(found));
  nsCOMPtr<nsIDOMNode> child;
  if (found) found->Item(0, getter_AddRefs(child));
  if (!child) return "";
  nsCOMPtr<nsIDOMNode> text;
  child->GetFirstChild(getter_AddRefs(text));
  nsString value;
  if (text) text->GetNodeValue(value);
  return NS_ConvertUTF16toUTF8(value);
}
// The text of every "mechanism" inside the features' SASL "mechanisms".
std::string MechanismNames(nsIDOMElement* aFeatures) {
  nsCOMPtr<nsIDOMNodeList> found;
  aFeatures->GetElementsByTagName(nsString(u"mechanism"), getter_AddRefs(found));
  uint32_t count = 0;
  if (found) found->GetLength(&count);
  std::string names;
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIDOMNode> mechanism;
    found->Item(i, getter_AddRefs(mechanism));
    nsString namespaceURI;
    if (mechanism) mechanism->GetNamespaceURI(namespaceURI);
    nsCOMPtr<nsIDOMNode> text;
    if (namespaceURI == kSaslNamespace) mechanism->GetFirstChild(getter_AddRefs(text));
    nsString name;
    if (text) text->GetNodeValue(name);
    if (name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += NS_ConvertUTF16toUTF8(name);
  }
  return names;
}
}  // namespace

NS_IMPL_ISUPPORTS(Console, imIXmppSocketObserver, imIXmppSocketDetailObserver)

nsresult Console::OnReady() {
  mReady = true;
  return NS_OK;
}

nsresult Console::OnDisconnected(nsresult aStatus) {
  if (NS_FAILED(aStatus) && aStatus != NS_BASE_STREAM_CLOSED && NS_SUCCEEDED(mFailure)) {
    mFailure = aStatus;
  }
  return NS_OK;
}

nsresult Console::OnError(nsresult aError, uint32_t) {
  if (NS_SUCCEEDED(mFailure)) mFailure = aError;
  return NS_OK;
}

nsresult Console::OnErrorDetail(nsresult, const nsACString& aDetail) {
  if (NS_SUCCEEDED(mFailure)) mFailureDetail = aDetail;
  return NS_OK;
}

nsresult Console::OnResourceBound(const nsAString& aResource) {
  mBound = true;
  std::printf("bound resource: %s\n", NS_ConvertUTF16toUTF8(aResource).c_str());
  std::fflush(stdout);
  return NS_OK;
}

nsresult Console::OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) {
  if (mOptions.trace) {
    std::printf("<<< %s\n", TraceText(aElement, aKind != ELEMENT_KIND_TOP_LEVEL).c_str());
  }
  if (aKind != ELEMENT_KIND_TOP_LEVEL) return NS_OK;
  nsString namespaceURI;
  nsString name;
  aElement->GetNamespaceURI(namespaceURI);
  aElement->GetLocalName(name);
  if (namespaceURI == kStreamNamespace && name == u"features") {
    mOfferedMechanisms = MechanismNames(aElement);
  }
  if (namespaceURI == kClientNamespace && name == u"message") {
    const std::string body = ChildText(aElement, u"body");
    if (!body.empty()) {
      nsString from;
      aElement->GetAttribute(u"from", from);
      std::printf("message from %s: %s\n", NS_ConvertUTF16toUTF8(from).c_str(), body.c_str());
      if (mOnMessage) mOnMessage(NS_ConvertUTF16toUTF8(from), body);
    }
  }
  std::fflush(stdout);
  return NS_OK;
}

nsresult Console::OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool) {
  if (mOptions.trace) {
    if (aKind == ELEMENT_KIND_STREAM_END) {
      std::printf(">>> </stream:stream>\n");
    } else {
      std::printf(">>> %s\n", TraceText(aElement, aKind == ELEMENT_KIND_STREAM_START).c_str());
    }
    std::fflush(stdout);
  }
  return NS_OK;
}

nsresult Console::OnStateChange(uint32_t aState) {
  // The binding state comes again, after the resource, for the session request.
  const bool session = aState == STATUS_BINDING && mBound;
  std::printf("state: %s\n", session ? "starting the session" : StateName(aState));
  std::fflush(stdout);
  if (aState == STATUS_CLOSED) mClosed = true;
  return NS_OK;
}
