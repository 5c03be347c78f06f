// Session establishment: the last step on an XMPP 1.0 stream, when the
// server offered the session feature.
#include "negotiation/imXmppNegotiation.h"
#include "negotiation/imXmppRequestElements.h"
#include "negotiation/imXmppServerRefusal.h"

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

nsresult imXmppNegotiation::RequestSession(nsIDOMElement* aFeature) {
  nsString sessionNamespace;
  nsresult rv = aFeature->GetNamespaceURI(sessionNamespace);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMElement> iq;
  nsCOMPtr<nsIDOMElement> session;
  rv = negotiation::CreateElement(mDocument, kClientNamespace, kIq, iq);
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kId), nsString(kSessionId));
  if (NS_SUCCEEDED(rv)) rv = iq->SetAttribute(nsString(kType), nsString(kTypeSet));
  if (NS_SUCCEEDED(rv)) {
    rv = negotiation::CreateDeclaredElement(mDocument, sessionNamespace.c_str(), kSession, session);
  }
  if (NS_SUCCEEDED(rv)) rv = iq->AppendChild(session, nullptr);
  if (NS_FAILED(rv)) return rv;
  if (mObserver) mObserver->OnStateChange(imIXmppSocketObserver::STATUS_BINDING);
  Enter(State::kAwaitingSession);
  return mHost.SendElement(iq, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppNegotiation::HandleSessionReply(nsIDOMElement* aReply) {
  nsString type;
  aReply->GetAttribute(nsString(kType), type);
  if (type == kTypeError) {
    return negotiation::TellIqError(mObserver, IM_ERROR_SESSION_SETUP_FAILED, aReply);
  }
  if (type == kTypeResult) return RunReadyStep();
  return NS_OK;
}
