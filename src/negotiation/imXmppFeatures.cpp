// The stream features decide the next step: STARTTLS, skipping
// authentication, SASL, legacy authentication or resource binding.
#include "negotiation/imXmppNegotiation.h"

namespace {
constexpr char16_t kTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char16_t kBindNamespace[] = u"urn:ietf:params:xml:ns:xmpp-bind";
constexpr char16_t kSessionNamespace[] = u"urn:ietf:params:xml:ns:xmpp-session";
}  // namespace

nsresult imXmppNegotiation::HandleFeatures(nsIDOMElement* aFeatures) {
  nsCOMPtr<nsIDOMElement> mechanisms;
  bool bindOffered = false;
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
      nsresult rv = mListener->GetUseTLS(&useTLS);
      if (NS_FAILED(rv)) return rv;
      // STARTTLS is never used over direct TLS (XEP-0368).
      if (useTLS && namespaceURI == kTlsNamespace && !mDirectTls) {
        PRBool useXmpp10 = PR_FALSE;
        rv = mListener->GetUseXmpp10(&useXmpp10);
        if (NS_FAILED(rv)) return rv;
        if (useXmpp10) return RequestStartTls();
      } else if (namespaceURI == kSaslNamespace) {
        mechanisms = feature;
      } else if (namespaceURI == kBindNamespace) {
        bindOffered = true;
      } else if (namespaceURI == kSessionNamespace) {
        mPendingSession = feature;
      }
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }

  bool ready = false;
  nsresult rv = ClearToAuthenticate(ready);
  if (NS_FAILED(rv) || ready) return rv;
  // Once authenticated, a stream offers SASL no more (RFC 6120): a server
  // that does would have a second login hand it what the first kept from
  // it, PLAIN after SCRAM the password itself.
  if (!mAuthenticated) return mechanisms ? StartSaslExchange(mechanisms) : TakeLegacyRoad();
  // Authenticated without binding on offer: the stream stays open, and
  // nothing more is asked of it.
  if (bindOffered) return RequestBind();
  return NS_OK;
}
