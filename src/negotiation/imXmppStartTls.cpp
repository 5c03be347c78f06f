// STARTTLS: the request, on "proceed" the switch of the transport to TLS
// and the restart of the stream over it; and what goes only where TLS
// protects the stream.
#include "negotiation/imXmppNegotiation.h"
#include "negotiation/imXmppRequestElements.h"
#include "nsPlatformSettings.h"

namespace {
constexpr char16_t kTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kStartTls[] = u"starttls";
constexpr char16_t kProceed[] = u"proceed";
constexpr char kCleartextSetting[] = "xmpp.allow_cleartext_password";
}  // namespace

nsresult imXmppNegotiation::RequestStartTls() {
  PRBool useTLS = PR_FALSE;
  nsresult rv = mListener->GetUseTLS(&useTLS);
  if (NS_FAILED(rv)) return rv;
  if (!useTLS) return NS_OK;
  nsCOMPtr<nsIDOMElement> request;
  rv = negotiation::CreateDeclaredElement(mDocument, kTlsNamespace, kStartTls, request);
  if (NS_FAILED(rv)) return rv;
  if (mObserver) mObserver->OnStateChange(imIXmppSocketObserver::STATUS_STARTING_TLS);
  Enter(State::kAwaitingProceed);
  return mHost.SendElement(request, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppNegotiation::HandleTlsReply(nsIDOMElement* aReply) {
  nsString localName;
  aReply->GetLocalName(localName);
  // There is no falling back to the unencrypted stream.
  if (localName != kProceed) return IM_ERROR_TLS_FAILED;
  Enter(State::kAwaitingStreamStart);
  nsresult rv = mHost.StartTls();
  if (rv == IM_ERROR_TLS_FAILED) return rv;
  mTlsStarted = true;
  return rv;
}

nsresult imXmppNegotiation::StreamProtected(bool& aProtected) {
  aProtected = mTlsStarted || mDirectTls;
  if (aProtected) return NS_OK;
  PRBool useSSL = PR_FALSE;
  const nsresult rv = mListener->GetUseSSL(&useSSL);
  aProtected = NS_SUCCEEDED(rv) && useSSL;
  return rv;
}

nsresult imXmppNegotiation::CheckTlsRequirement() {
  // TLS from the first byte needs no STARTTLS; otherwise an owner who asks
  // for TLS wants it on either road, whether or not XMPP 1.0 could offer it.
  bool secured = false;
  nsresult rv = StreamProtected(secured);
  if (NS_FAILED(rv) || secured) return rv;
  PRBool useTLS = PR_FALSE;
  rv = mListener->GetUseTLS(&useTLS);
  if (NS_FAILED(rv)) return rv;
  return useTLS ? IM_ERROR_TLS_FAILED : NS_OK;
}

nsresult imXmppNegotiation::CheckCleartextPassword() {
  if (NS_GetPlatformSetting(kCleartextSetting, "") == "true") return NS_OK;
  bool secured = false;
  const nsresult rv = StreamProtected(secured);
  if (NS_FAILED(rv)) return rv;
  return secured ? NS_OK : IM_ERROR_CLEARTEXT_PASSWORD;
}
