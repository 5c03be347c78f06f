// Session establishment: the last step on an XMPP 1.0 stream, when the
// server offered the session feature.
#include "negotiation/imXmppRequestElements.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kClientNamespace[] = u"jabber:client";
constexpr char16_t kIq[] = u"iq";
constexpr char16_t kSession[] = u"session";
constexpr char16_t kId[] = u"id";
constexpr char16_t kSessionId[] = u"session_1";
constexpr char16_t kType[] = u"type";
constexpr char16_t kTypeSet[] = u"set";
constexpr char16_t kTypeResult[] = u"result";
constexpr char16_t kTypeError[] = u"error";
}  // namespace

nsresult imXmppSocket::RequestSession(nsIDOMElement* aFeature) {
  if (sessionEstablished) return NS_OK;
  nsString sessionNamespace;
  nsresult rv = aFeature->GetNamespaceURI(sessionNamespace);
  if (NS_FAILED(rv)) return rv;
  nsIDOMDocument* document = streamSink.Document();
  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> session;
  rv = negotiation::CreateElement(document, kClientNamespace, kIq, iq);
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kId), nsString(kSessionId));
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kType), nsString(kTypeSet));
  if (NS_SUCCEEDED(rv)) {
    rv = negotiation::CreateDeclaredElement(document, sessionNamespace.c_str(), kSession, session);
  }
  if (NS_SUCCEEDED(rv)) rv = iq->AppendChild(session, nullptr);
  if (NS_FAILED(rv)) return rv;
  if (observer) observer->OnStateChange(imIXmppSocketObserver::STATUS_BINDING);
  return SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppSocket::HandleSessionReply(nsIDOMElement* aReply) {
  if (sessionEstablished) return IM_ERROR_UNEXPECTED_ELEMENT;
  nsString type;
  aReply->GetAttribute(nsString(kType), type);
  if (type == kTypeError) return IM_ERROR_SESSION_SETUP_FAILED;
  if (type == kTypeResult) RunReadyStep();
  return NS_OK;
}
