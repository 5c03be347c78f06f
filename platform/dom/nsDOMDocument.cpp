#include "nsDOMDocument.h"

#include "nsDOMCharacterData.h"
#include "nsDOMCheckedNames.h"
#include "nsDOMElement.h"
#include "nsDOMName.h"

NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMDocument, nsIDOMDocument, nsIDOMNode)

namespace {

template <class Interface, class Node, class... Args>
nsresult Create(Interface** aResult, Args&&... aArgs) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  Node* node = new Node(std::forward<Args>(aArgs)...);
  node->AddRef();
  *aResult = node;
  return NS_OK;
}

}  // namespace

// The document's token is the one its nodes share; the document is the only
// node whose token points back at itself.
nsDOMDocument::nsDOMDocument()
    : nsDOMNodeImpl(nsIDOMNode::DOCUMENT_NODE, std::make_shared<nsDOMDocumentToken>()) {
  DocumentToken()->mDocument = this;
}

nsDOMDocument::~nsDOMDocument() { DocumentToken()->mDocument = nullptr; }

nsresult nsDOMDocument::GetNodeName(nsAString& aName) {
  aName = u"#document";
  return NS_OK;
}

nsresult nsDOMDocument::GetNodeValue(nsAString& aValue) {
  aValue.clear();
  return NS_OK;
}

nsresult nsDOMDocument::GetNamespaceURI(nsAString& aNamespaceURI) {
  aNamespaceURI.clear();
  return NS_OK;
}

nsresult nsDOMDocument::GetPrefix(nsAString& aPrefix) {
  aPrefix.clear();
  return NS_OK;
}

nsresult nsDOMDocument::GetLocalName(nsAString& aLocalName) {
  aLocalName.clear();
  return NS_OK;
}

nsresult nsDOMDocument::GetDocumentElement(nsIDOMElement** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  for (nsDOMNode* child : Children()) {
    if (child->Type() == nsIDOMNode::ELEMENT_NODE) {
      nsDOMElement* element = static_cast<nsDOMElement*>(child);
      element->AddRef();
      *aResult = element;
      break;
    }
  }
  return NS_OK;
}

nsresult nsDOMDocument::CreateElement(const nsAString& aTagName, nsIDOMElement** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!NS_IsXMLName(aTagName)) return NS_ERROR_INVALID_ARG;
  return Create<nsIDOMElement, nsDOMElement>(aResult, DocumentToken(), nullptr, aTagName, 0);
}

nsresult nsDOMDocument::CreateElementNS(const nsAString& aNamespaceURI,
                                        const nsAString& aQualifiedName, nsIDOMElement** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  size_t localOffset = 0;
  nsDOMNamespaceURI shared;
  nsresult rv = NS_CheckNameCached(DocumentToken()->mNamespaces, aNamespaceURI, aQualifiedName,
                                   &shared, &localOffset);
  if (NS_FAILED(rv)) return rv;
  return Create<nsIDOMElement, nsDOMElement>(aResult, DocumentToken(), std::move(shared),
                                             aQualifiedName, localOffset);
}

nsresult nsDOMDocument::CreateTextNode(const nsAString& aData, nsIDOMText** aResult) {
  return Create<nsIDOMText, nsDOMText>(aResult, DocumentToken(), aData);
}

nsresult nsDOMDocument::CreateCDATASection(const nsAString& aData, nsIDOMCDATASection** aResult) {
  return Create<nsIDOMCDATASection, nsDOMCDATASection>(aResult, DocumentToken(), aData);
}

nsresult nsDOMDocument::CreateComment(const nsAString& aData, nsIDOMComment** aResult) {
  return Create<nsIDOMComment, nsDOMComment>(aResult, DocumentToken(), aData);
}

nsresult nsDOMDocument::GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) {
  return nsDOMNode::GetElementsByTagName(aName, aResult);
}
