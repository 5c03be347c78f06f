// STARTTLS: the request, and on "proceed" the switch of the transport to TLS
// and the restart of the stream over it.
#include "negotiation/imXmppRequestElements.h"
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kStartTls[] = u"starttls";
constexpr char16_t kProceed[] = u"proceed";
}  // namespace

nsresult imXmppSocket::RequestStartTls(nsIDOMElement*) {
  PRBool useTLS = PR_FALSE;
  nsresult rv = listener->GetUseTLS(&useTLS);
  if (NS_FAILED(rv)) return rv;
  if (!useTLS) return NS_OK;
  nsCOMPtr<nsIDOMElement> request;
  rv = negotiation::CreateDeclaredElement(streamSink.Document(), kTlsNamespace, kStartTls, request);
  if (NS_FAILED(rv)) return rv;
  if (observer) observer->OnStateChange(imIXmppSocketObserver::STATUS_STARTING_TLS);
  return SendElement(request, ELEMENT_KIND_TOP_LEVEL);
}

nsresult imXmppSocket::HandleTlsReply(nsIDOMElement* aReply) {
  nsString localName;
  aReply->GetLocalName(localName);
  nsCOMPtr<nsISupports> securityInfo;
  nsCOMPtr<nsISSLSocketControl> control;
  // Every way this can fail ends the same way: there is no falling back to
  // the unencrypted stream.
  const bool started = localName == kProceed && transport &&
                       NS_SUCCEEDED(transport->GetSecurityInfo(getter_AddRefs(securityInfo))) &&
                       (control = do_QueryInterface<nsISSLSocketControl>(securityInfo)) &&
                       NS_SUCCEEDED(CreateParser()) && NS_SUCCEEDED(control->StartTLS());
  if (!started) {
    Disconnect();
    return IM_ERROR_TLS_FAILED;
  }
  tlsStarted = true;
  return OpenStream(false);
}

nsresult imXmppSocket::CheckTlsRequirement() {
  if (tlsStarted) return NS_OK;
  PRBool useSSL = PR_FALSE;
  PRBool useXmpp10 = PR_FALSE;
  PRBool useTLS = PR_FALSE;
  nsresult rv = listener->GetUseSSL(&useSSL);
  if (NS_SUCCEEDED(rv) && !useSSL) rv = listener->GetUseXmpp10(&useXmpp10);
  if (NS_SUCCEEDED(rv) && !useSSL && useXmpp10) rv = listener->GetUseTLS(&useTLS);
  if (NS_FAILED(rv)) return rv;
  return useTLS ? IM_ERROR_TLS_FAILED : NS_OK;
}
