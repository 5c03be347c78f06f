#pragma once

#include "nsIDOMElement.h"
#include "nsIDOMText.h"

/// A document type; not supported (see CreateDocument).
class nsIDOMDocumentType : public nsIDOMNode {
 public:
  NS_DECLARE_IID("97605bb4-84f1-427b-9173-45f03374758c");
};

/// A document: the factory of the nodes of one tree.
class nsIDOMDocument : public nsIDOMNode {
 public:
  NS_DECLARE_IID("2938443a-6450-4ca8-9f67-4adee614146f");

  /// The document's element, or null.
  virtual nsresult GetDocumentElement(nsIDOMElement** aResult) = 0;
  /// An element in no namespace. A name that is not an XML name fails with
  /// NS_ERROR_INVALID_ARG.
  virtual nsresult CreateElement(const nsAString& aTagName, nsIDOMElement** aResult) = 0;
  /// An element in `aNamespaceURI` (empty: none) whose prefix and local name
  /// are split from `aQualifiedName` at the ":". A prefix without a namespace
  /// fails with NS_ERROR_INVALID_ARG.
  virtual nsresult CreateElementNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                                   nsIDOMElement** aResult) = 0;
  /// A text node holding `aData`.
  virtual nsresult CreateTextNode(const nsAString& aData, nsIDOMText** aResult) = 0;
  /// A CDATA section holding `aData`.
  virtual nsresult CreateCDATASection(const nsAString& aData, nsIDOMCDATASection** aResult) = 0;
  /// A comment holding `aData`.
  virtual nsresult CreateComment(const nsAString& aData, nsIDOMComment** aResult) = 0;
  /// The elements of the document whose qualified name is `aName` ("*" for
  /// all), in document order.
  virtual nsresult GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) = 0;
};

/// Makes documents; the component NS_DOM_IMPLEMENTATION_CID.
class nsIDOMDOMImplementation : public nsISupports {
 public:
  NS_DECLARE_IID("a6cf9074-15b3-11d2-932e-00805f8add32");

  /// A new document; with an empty qualified name it has no children,
  /// otherwise that document element. A document type is not supported
  /// (NS_ERROR_NOT_IMPLEMENTED).
  virtual nsresult CreateDocument(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                                  nsIDOMDocumentType* aDoctype, nsIDOMDocument** aResult) = 0;
};

/// The DOM implementation's class ID.
constexpr nsCID NS_DOM_IMPLEMENTATION_CID = nsID::Parse("3a9cd622-264d-11d4-ba06-0060b0fc76dd");
