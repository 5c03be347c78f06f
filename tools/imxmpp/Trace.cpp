#include "Trace.h"

namespace {
constexpr char16_t kSaslNamespace[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char16_t kAuthNamespace[] = u"jabber:iq:auth";
constexpr char kRedacted[] = "[redacted]";

// Whose text is a secret: the SASL payloads (initial responses,
// challenges, responses, success data) and the legacy credentials. The
// mechanism names and a failure's text are not.
bool HoldsSecret(nsIDOMNode* aElement) {
  nsString namespaceURI;
  nsString name;
  aElement->GetNamespaceURI(namespaceURI);
  aElement->GetLocalName(name);
  if (namespaceURI == kSaslNamespace) {
    return name == u"auth" || name == u"challenge" || name == u"response" || name == u"success";
  }
  return namespaceURI == kAuthNamespace && (name == u"password" || name == u"digest");
}

void AppendEscaped(const nsString& aText, bool aAttribute, std::string& aOut) {
  for (char c : NS_ConvertUTF16toUTF8(aText)) {
    switch (c) {
      case '&':
        aOut += "&amp;";
        break;
      case '<':
        aOut += "&lt;";
        break;
      case '>':
        aOut += "&gt;";
        break;
      case '"':
        aOut += aAttribute ? "&quot;" : "\"";
        break;
      default:
        aOut += c;
    }
  }
}

void AppendNode(nsIDOMNode* aNode, bool aStartTagOnly, bool aSecret, std::string& aOut) {
  uint16_t type = 0;
  aNode->GetNodeType(&type);
  if (type == nsIDOMNode::TEXT_NODE) {
    nsString text;
    aNode->GetNodeValue(text);
    if (aSecret) {
      aOut += kRedacted;
    } else {
      AppendEscaped(text, false, aOut);
    }
    return;
  }
  nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(aNode);
  if (!element) return;
  nsString tag;
  element->GetTagName(tag);
  aOut += '<';
  aOut += NS_ConvertUTF16toUTF8(tag);
  uint32_t count = 0;
  element->GetAttributeCount(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsString namespaceURI;
    nsString name;
    nsString value;
    element->GetAttributeAt(i, namespaceURI, name, value);
    aOut += ' ' + NS_ConvertUTF16toUTF8(name) + "=\"";
    AppendEscaped(value, true, aOut);
    aOut += '"';
  }
  PRBool hasChildren = PR_FALSE;
  element->HasChildNodes(&hasChildren);
  if (aStartTagOnly) {
    aOut += '>';
    return;
  }
  if (!hasChildren) {
    aOut += "/>";
    return;
  }
  aOut += '>';
  const bool secret = aSecret || HoldsSecret(element);
  nsCOMPtr<nsIDOMNode> child;
  element->GetFirstChild(getter_AddRefs(child));
  while (child) {
    AppendNode(child, false, secret, aOut);
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  aOut += "</" + NS_ConvertUTF16toUTF8(tag) + '>';
}
}  // namespace

std::string TraceText(nsIDOMElement* aElement, bool aStartTagOnly) {
  std::string text;
  if (aElement) AppendNode(aElement, aStartTagOnly, false, text);
  return text;
}
