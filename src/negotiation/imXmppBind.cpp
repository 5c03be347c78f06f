// Resource binding: the request for the listener's resource (or for one the
// server assigns), and the server's answer with the bound address, after
// which the session request or the ready step follows.
#include "negotiation/imXmppNegotiation.h"
#include "negotiation/imXmppRequestElements.h"
#include "negotiation/imXmppServerRefusal.h"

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

nsresult imXmppNegotiation::RequestBind() {
  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> bind;
  nsresult rv = negotiation::CreateElement(mDocument, kClientNamespace, kIq, iq);
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kId), nsString(kBindId));
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kType), nsString(kTypeSet));
  if (NS_SUCCEEDED(rv))
    rv = negotiation::CreateDeclaredElement(mDocument, kBindNamespace, kBind, bind);
  if (NS_SUCCEEDED(rv)) rv = iq->AppendChild(bind, nullptr);
  if (NS_FAILED(rv)) return rv;

  nsString resource;
  rv = mListener->GetResource(resource);
  if (NS_FAILED(rv)) return rv;
  // Without a resource the server assigns one.
  if (!resource.empty()) {
    rv = negotiation::AppendTextElement(mDocument, bind, kBindNamespace, kResource, resource);
    if (NS_FAILED(rv)) return rv;
  }
  if (mObserver) mObserver->OnStateChange(imIXmppSocketObserver::STATUS_BINDING);
  Enter(State::kAwaitingBind);
  return mHost.SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppNegotiation::HandleBindReply(nsIDOMElement* aReply) {
  nsString type;
  aReply->GetAttribute(nsString(kType), type);
  if (type == kTypeError) {
    return negotiation::TellIqError(mObserver, IM_ERROR_SESSION_SETUP_FAILED, aReply);
  }
  // A request of the server's that happens to carry the id: the result is
  // still to come.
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
  if (mObserver) mObserver->OnResourceBound(jid.substr(slash + 1));
  // An owner that disconnected on hearing it has ended the negotiation.
  if (!mHost.StreamOpen()) return NS_OK;

  // The session feature is asked for once, whatever the answer.
  if (nsCOMPtr<nsIDOMElement> session = std::move(mPendingSession)) return RequestSession(session);
  return RunReadyStep();
}
