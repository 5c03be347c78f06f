#include "Console.h"

#include <cstdio>

#include "Trace.h"
#include "imIXmppSocket.h"

namespace {
constexpr char16_t kClientNamespace[] = u"jabber:client";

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
      return "binding";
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
}  // namespace

NS_IMPL_ISUPPORTS(Console, imIXmppSocketObserver)

nsresult Console::OnReady() {
  ready = true;
  return NS_OK;
}

nsresult Console::OnDisconnected(nsresult aStatus) {
  if (NS_FAILED(aStatus) && aStatus != NS_BASE_STREAM_CLOSED && NS_SUCCEEDED(failure)) {
    failure = aStatus;
  }
  return NS_OK;
}

nsresult Console::OnError(nsresult aError, uint32_t) {
  if (NS_SUCCEEDED(failure)) failure = aError;
  return NS_OK;
}

nsresult Console::OnResourceBound(const nsAString& aResource) {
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
  if (namespaceURI == kClientNamespace && name == u"message") {
    const std::string body = ChildText(aElement, u"body");
    if (!body.empty()) {
      nsString from;
      aElement->GetAttribute(u"from", from);
      std::printf("message from %s: %s\n", NS_ConvertUTF16toUTF8(from).c_str(), body.c_str());
      if (onMessage) onMessage(NS_ConvertUTF16toUTF8(from), body);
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
  std::printf("state: %s\n", StateName(aState));
  std::fflush(stdout);
  if (aState == STATUS_CLOSED) closed = true;
  return NS_OK;
}
