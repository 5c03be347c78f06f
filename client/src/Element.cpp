#include "imclient/Element.h"

#include "nsComponentManager.h"
#include "nsIDOMDocument.h"

namespace imclient {

namespace {

std::u16string Wide(std::string_view aText) { return NS_ConvertUTF8toUTF16(aText); }
std::string Narrow(std::u16string_view aText) { return NS_ConvertUTF16toUTF8(aText); }

// The document new elements are made on. Documents count their references
// without locks, so each thread gets its own.
nsIDOMDocument* Document() {
  thread_local nsCOMPtr<nsIDOMDocument> document;
  if (!document) {
    nsCOMPtr<nsIDOMDOMImplementation> dom =
        do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID);
    if (dom)
      dom->CreateDocument(std::u16string(), std::u16string(), nullptr, getter_AddRefs(document));
  }
  return document.get();
}

bool Matches(nsIDOMNode* aNode, std::string_view aName, std::string_view aNamespace) {
  std::u16string value;
  if (!aName.empty()) {
    aNode->GetLocalName(value);
    if (value != Wide(aName)) return false;
  }
  if (!aNamespace.empty()) {
    aNode->GetNamespaceURI(value);
    if (value != Wide(aNamespace)) return false;
  }
  return true;
}

}  // namespace

Element Element::Create(std::string_view aName, std::string_view aNamespace) {
  nsIDOMDocument* document = Document();
  nsCOMPtr<nsIDOMElement> element;
  if (document) document->CreateElementNS(Wide(aNamespace), Wide(aName), getter_AddRefs(element));
  return Element(element);
}

std::string Element::Name() const {
  std::u16string name;
  if (mElement) mElement->GetLocalName(name);
  return Narrow(name);
}

std::string Element::Namespace() const {
  std::u16string uri;
  if (mElement) mElement->GetNamespaceURI(uri);
  return Narrow(uri);
}

std::string Element::Attribute(std::string_view aName) const {
  std::u16string value;
  if (mElement) mElement->GetAttribute(Wide(aName), value);
  return Narrow(value);
}

bool Element::HasAttribute(std::string_view aName) const {
  PRBool present = PR_FALSE;
  if (mElement) mElement->HasAttribute(Wide(aName), &present);
  return present;
}

std::string Element::Text() const {
  std::u16string text;
  nsCOMPtr<nsIDOMNode> child;
  if (mElement) mElement->GetFirstChild(getter_AddRefs(child));
  while (child) {
    uint16_t type = 0;
    child->GetNodeType(&type);
    if (type == nsIDOMNode::TEXT_NODE || type == nsIDOMNode::CDATA_SECTION_NODE) {
      std::u16string data;
      child->GetNodeValue(data);
      text += data;
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  return Narrow(text);
}

std::vector<Element> Element::Children(std::string_view aName, std::string_view aNamespace) const {
  std::vector<Element> found;
  nsCOMPtr<nsIDOMNode> child;
  if (mElement) mElement->GetFirstChild(getter_AddRefs(child));
  while (child) {
    if (nsCOMPtr<nsIDOMElement> element = do_QueryInterface<nsIDOMElement>(child);
        element && Matches(element, aName, aNamespace)) {
      found.emplace_back(element);
    }
    nsCOMPtr<nsIDOMNode> next;
    child->GetNextSibling(getter_AddRefs(next));
    child = next;
  }
  return found;
}

Element Element::Child(std::string_view aName, std::string_view aNamespace) const {
  std::vector<Element> found = Children(aName, aNamespace);
  return found.empty() ? Element() : found.front();
}

std::string Element::ChildText(std::string_view aName, std::string_view aNamespace) const {
  return Child(aName, aNamespace).Text();
}

Element& Element::SetAttribute(std::string_view aName, std::string_view aValue) {
  if (mElement) mElement->SetAttribute(Wide(aName), Wide(aValue));
  return *this;
}

Element& Element::AddText(std::string_view aText) {
  nsCOMPtr<nsIDOMDocument> document;
  if (mElement) mElement->GetOwnerDocument(getter_AddRefs(document));
  nsCOMPtr<nsIDOMText> text;
  if (document) document->CreateTextNode(Wide(aText), getter_AddRefs(text));
  if (text) mElement->AppendChild(text, nullptr);
  return *this;
}

// Children are made on the parent's own document, which also lets a host
// add to an element that arrived.
Element Element::AddChild(std::string_view aName, std::string_view aNamespace) {
  nsCOMPtr<nsIDOMDocument> document;
  if (mElement) mElement->GetOwnerDocument(getter_AddRefs(document));
  nsCOMPtr<nsIDOMElement> child;
  if (document) document->CreateElementNS(Wide(aNamespace), Wide(aName), getter_AddRefs(child));
  if (child) mElement->AppendChild(child, nullptr);
  return Element(child);
}

Element Element::AddChild(std::string_view aName) { return AddChild(aName, Namespace()); }

Element& Element::Append(const Element& aChild) {
  if (mElement && aChild.mElement) mElement->AppendChild(aChild.mElement, nullptr);
  return *this;
}

}  // namespace imclient
