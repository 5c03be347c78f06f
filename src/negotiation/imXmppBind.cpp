// Resource binding: the request for the listener's resource (or for one the
// server assigns), and the server's answer with the bound address.
#include "negotiation/imXmppRequestElements.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kBindNamespace[] = u"urn:ietf:params:xml:ns:xmpp-bind";
constexpr char16_t kIq[] = u"iq";
constexpr char16_t kBind[] = u"bind";
constexpr char16_t kResource[] = u"resource";
constexpr char16_t kJid[] = u"jid";
constexpr char16_t kId[] = u"id";
constexpr char16_t kBindId[] = u"bind_1";
constexpr char16_t kType[] = u"type";
constexpr char16_t kTypeSet[] = u"set";
constexpr char16_t kTypeResult[] = u"result";
constexpr char16_t kTypeError[] = u"error";
}  // namespace

nsresult imXmppSocket::RequestBind(nsIDOMElement*) {
  if (resourceBound) return NS_OK;
  nsIDOMDocument* document = streamSink.Document();
  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> bind;
  nsresult rv = negotiation::CreateElement(document, kClientNamespace, kIq, iq);
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kId), nsString(kBindId));
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kType), nsString(kTypeSet));
  if (NS_SUCCEEDED(rv))
    rv = negotiation::CreateDeclaredElement(document, kBindNamespace, kBind, bind);
  if (NS_SUCCEEDED(rv)) rv = iq->AppendChild(bind, nullptr);
  if (NS_FAILED(rv)) return rv;

  nsString resource;
  rv = listener->GetResource(resource);
  if (NS_FAILED(rv)) return rv;
  // Without a resource the server assigns one.
  if (!resource.empty()) {
    rv = negotiation::AppendTextElement(document, bind, kBindNamespace, kResource, resource);
    if (NS_FAILED(rv)) return rv;
  }
  if (observer) observer->OnStateChange(imIXmppSocketObserver::STATUS_BINDING);
  return SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppSocket::HandleBindReply(nsIDOMElement* aReply) {
  if (resourceBound) return IM_ERROR_UNEXPECTED_ELEMENT;
  nsString type;
  aReply->GetAttribute(nsString(kType), type);
  if (type == kTypeError) return IM_ERROR_SESSION_SETUP_FAILED;
  if (type != kTypeResult) return NS_OK;

  nsCOMPtr<nsIDOMNodeList> jids;
  aReply->GetElementsByTagName(nsString(kJid), getter_AddRefs(jids));
  nsCOMPtr<nsIDOMNode> jidElement;
  if (jids) jids->Item(0, getter_AddRefs(jidElement));
  if (!jidElement) return IM_ERROR_SESSION_SETUP_FAILED;
  nsCOMPtr<nsIDOMNode> text;
  jidElement->GetFirstChild(getter_AddRefs(text));
  nsString jid;
  if (text) text->GetNodeValue(jid);

  // The resource is everything after the first "/", later ones included.
  const size_t slash = jid.find(u'/');
  if (slash == nsString::npos || slash + 1 == jid.size()) return IM_ERROR_SESSION_SETUP_FAILED;
  if (observer) observer->OnResourceBound(jid.substr(slash + 1));
  resourceBound = true;
  return NS_OK;
}
