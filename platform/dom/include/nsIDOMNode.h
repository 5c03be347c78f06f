/// @file
/// The DOM node and node list (W3C DOM Level 2 Core, the parts this platform
/// offers).
#pragma once

#include "nsCOMPtr.h"
#include "nsString.h"

class nsIDOMDocument;
class nsIDOMNodeList;

/// A node of a DOM tree: an element, a text, CDATA or comment node, or a
/// document.
class nsIDOMNode : public nsISupports {
 public:
  NS_DECLARE_IID("6237000a-85c5-4848-a5fe-433107c7911b");

  static constexpr uint16_t ELEMENT_NODE = 1;        ///< An element.
  static constexpr uint16_t TEXT_NODE = 3;           ///< A text node.
  static constexpr uint16_t CDATA_SECTION_NODE = 4;  ///< A CDATA section.
  static constexpr uint16_t COMMENT_NODE = 8;        ///< A comment.
  static constexpr uint16_t DOCUMENT_NODE = 9;       ///< A document.

  /// The qualified name of an element; "#text" and the like for the others.
  virtual nsresult GetNodeName(nsAString& aName) = 0;
  /// The character data of text, CDATA and comment nodes; empty otherwise.
  virtual nsresult GetNodeValue(nsAString& aValue) = 0;
  /// One of the _NODE values.
  virtual nsresult GetNodeType(uint16_t* aType) = 0;
  /// The parent, or null.
  virtual nsresult GetParentNode(nsIDOMNode** aParent) = 0;
  /// All the children, in document order.
  virtual nsresult GetChildNodes(nsIDOMNodeList** aChildren) = 0;
  /// The first child, or null.
  virtual nsresult GetFirstChild(nsIDOMNode** aChild) = 0;
  /// The last child, or null.
  virtual nsresult GetLastChild(nsIDOMNode** aChild) = 0;
  /// The sibling before, or null.
  virtual nsresult GetPreviousSibling(nsIDOMNode** aSibling) = 0;
  /// The sibling after, or null.
  virtual nsresult GetNextSibling(nsIDOMNode** aSibling) = 0;
  /// The document that made the node.
  virtual nsresult GetOwnerDocument(nsIDOMDocument** aDocument) = 0;
  /// Whether the node has children.
  virtual nsresult HasChildNodes(PRBool* aResult) = 0;
  /// Appends `aChild` (detaching it from its current parent first) and
  /// returns it in `aResult`, which may be null. A document, a node of another
  /// document, or an ancestor of this node fails with NS_ERROR_INVALID_ARG;
  /// a child this node cannot have fails with NS_ERROR_FAILURE: any child of
  /// a text, CDATA or comment node, and text, CDATA or a second element under
  /// a document.
  virtual nsresult AppendChild(nsIDOMNode* aChild, nsIDOMNode** aResult) = 0;
  /// Detaches `aChild`; NS_ERROR_INVALID_ARG when it is not a child of this
  /// node. References held elsewhere stay valid.
  virtual nsresult RemoveChild(nsIDOMNode* aChild, nsIDOMNode** aResult) = 0;
  /// The namespace; empty for none.
  virtual nsresult GetNamespaceURI(nsAString& aNamespaceURI) = 0;
  /// The prefix; empty for none.
  virtual nsresult GetPrefix(nsAString& aPrefix) = 0;
  /// The name without its prefix.
  virtual nsresult GetLocalName(nsAString& aLocalName) = 0;
};

/// Nodes in order.
class nsIDOMNodeList : public nsISupports {
 public:
  NS_DECLARE_IID("c1b5d8cd-665e-4917-a0b9-cef66f285449");

  /// How many nodes there are.
  virtual nsresult GetLength(uint32_t* aLength) = 0;
  /// Null (and NS_OK) past the end.
  virtual nsresult Item(uint32_t aIndex, nsIDOMNode** aResult) = 0;
};
