#include "negotiation/imXmppServerRefusal.h"

#include "imIXmppSocketDetailObserver.h"
#include "text/imReadableText.h"

namespace {

constexpr char16_t kText[] = u"text";
constexpr char16_t kError[] = u"error";
constexpr char16_t kStanzasNamespace[] = u"urn:ietf:params:xml:ns:xmpp-stanzas";
// Longer names and texts are cut: they are for a person to read, and a
// server may send as much as a stanza holds.
constexpr size_t kMaxConditionUnits = 64;
constexpr size_t kMaxTextUnits = 200;

// The character data of `aElement`'s text and CDATA children, readable
// and cut.
nsString ReadableText(nsIDOMNode* aElement, size_t aLimit) {
  nsString text;
  nsCOMPtr<nsIDOMNode> child;
  aElement->GetFirstChild(getter_AddRefs(child));
  while (child) {
    uint16_t type = 0;
    child->GetNodeType(&type);
    if (type == nsIDOMNode::TEXT_NODE || type == nsIDOMNode::CDATA_SECTION_NODE) {
      nsString value;
      child->GetNodeValue(value);
      if (!imAppendReadable(value, aLimit, text)) break;
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  return text;
}

// The refusal's words; empty when it names no condition.
nsCString RefusalWords(nsIDOMElement* aRefusal, const char16_t* aNamespace) {
  nsString condition;
  nsString text;
  bool haveText = false;
  nsCOMPtr<nsIDOMNode> child;
  if (aRefusal) aRefusal->GetFirstChild(getter_AddRefs(child));
  while (child && (condition.empty() || !haveText)) {
    uint16_t type = 0;
    child->GetNodeType(&type);
    if (type == nsIDOMNode::ELEMENT_NODE) {
      nsString namespaceURI;
      nsString localName;
      child->GetNamespaceURI(namespaceURI);
      child->GetLocalName(localName);
      if (namespaceURI == aNamespace) {
        if (localName == kText) {
          if (!haveText) text = ReadableText(child, kMaxTextUnits);
          haveText = true;
        } else if (condition.empty()) {
          imAppendReadable(localName, kMaxConditionUnits, condition);
        }
      }
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  if (condition.empty()) return {};
  if (!text.empty()) condition += u": " + text;
  return NS_ConvertUTF16toUTF8(condition);
}

}  // namespace

nsresult negotiation::TellRefusal(imIXmppSocketObserver* aObserver, nsresult aFailure,
                                  nsIDOMElement* aRefusal, const char16_t* aNamespace) {
  nsCOMPtr<imIXmppSocketDetailObserver> detail =
      do_QueryInterface<imIXmppSocketDetailObserver>(aObserver);
  if (!detail) return aFailure;
  const nsCString words = RefusalWords(aRefusal, aNamespace);
  if (!words.empty()) detail->OnErrorDetail(aFailure, "the server said " + words);
  return aFailure;
}

nsresult negotiation::TellIqError(imIXmppSocketObserver* aObserver, nsresult aFailure,
                                  nsIDOMElement* aIq) {
  nsCOMPtr<nsIDOMNode> child;
  aIq->GetFirstChild(getter_AddRefs(child));
  while (child) {
    nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(child);
    nsString localName;
    if (element) element->GetLocalName(localName);
    if (localName == kError) return TellRefusal(aObserver, aFailure, element, kStanzasNamespace);
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  return aFailure;
}
