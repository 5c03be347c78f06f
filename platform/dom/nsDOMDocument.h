// The document: the factory of nodes and the owner of the tree it holds.
#pragma once

#include "nsDOMNode.h"

class nsDOMDocument final : public nsDOMNodeImpl<nsIDOMDocument> {
 public:
  NS_DECL_ISUPPORTS

  nsDOMDocument();

  nsresult GetNodeName(nsAString& aName) override;
  nsresult GetNodeValue(nsAString& aValue) override;
  nsresult GetNamespaceURI(nsAString& aNamespaceURI) override;
  nsresult GetPrefix(nsAString& aPrefix) override;
  nsresult GetLocalName(nsAString& aLocalName) override;

  nsresult GetDocumentElement(nsIDOMElement** aResult) override;
  nsresult CreateElement(const nsAString& aTagName, nsIDOMElement** aResult) override;
  nsresult CreateElementNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                           nsIDOMElement** aResult) override;
  nsresult CreateTextNode(const nsAString& aData, nsIDOMText** aResult) override;
  nsresult CreateCDATASection(const nsAString& aData, nsIDOMCDATASection** aResult) override;
  nsresult CreateComment(const nsAString& aData, nsIDOMComment** aResult) override;
  nsresult GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) override;

 private:
  ~nsDOMDocument() override;
};
