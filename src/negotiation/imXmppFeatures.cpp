// The stream features decide the next step: STARTTLS, skipping
// authentication, SASL, legacy authentication or resource binding.
#include "xmpp/imXmppSocket.h"

namespace {
constexpr char16_t kTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char16_t kBindNamespace[] = u"urn:ietf:params:xml:ns:xmpp-bind";
constexpr char16_t kSessionNamespace[] = u"urn:ietf:params:xml:ns:xmpp-session";
}  // namespace

nsresult imXmppSocket::HandleFeatures(nsIDOMElement* aFeatures) {
  nsCOMPtr<nsIDOMElement> mechanisms;
  nsCOMPtr<nsIDOMElement> bind;
  nsCOMPtr<nsIDOMNode> child;
  aFeatures->GetFirstChild(getter_AddRefs(child));
  while (child) {
    uint16_t type = 0;
    child->GetNodeType(&type);
    nsCOMPtr<nsIDOMElement> feature = do_QueryInterface<nsIDOMElement>(child);
    if (type == nsIDOMNode::ELEMENT_NODE && feature) {
      nsString namespaceURI;
      feature->GetNamespaceURI(namespaceURI);
      PRBool useTLS = PR_FALSE;
      nsresult rv = listener->GetUseTLS(&useTLS);
      if (NS_FAILED(rv)) return rv;
      if (useTLS && namespaceURI == kTlsNamespace) {
        PRBool useXmpp10 = PR_FALSE;
        rv = listener->GetUseXmpp10(&useXmpp10);
        if (NS_FAILED(rv)) return rv;
        if (useXmpp10) return RequestStartTls(feature);
      } else if (namespaceURI == kSaslNamespace) {
        mechanisms = feature;
      } else if (namespaceURI == kBindNamespace) {
        bind = feature;
      } else if (namespaceURI == kSessionNamespace) {
        pendingSession = feature;
      }
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }

  nsresult rv = CheckTlsRequirement();
  if (NS_FAILED(rv)) return rv;

  PRBool skipAuthentication = PR_FALSE;
  rv = listener->GetSkipAuthentication(&skipAuthentication);
  if (NS_FAILED(rv)) return rv;
  if (skipAuthentication) {
    authenticated = true;
    RunReadyStep();
    return NS_OK;
  }
  if (mechanisms) return StartSaslExchange(mechanisms);
  if (!authenticated) return RequestLegacyAuth();
  if (bind) {
    rv = RequestBind(bind);
    return NS_FAILED(rv) ? rv : NS_OK;
  }
  return NS_OK;
}
