// What every node of the DOM shares: its place in the tree, the link to its
// document, and the nsIDOMNode operations that only depend on those.
//
// Ownership: a parent holds one reference to each child; the parent pointer
// does not own. Nodes reach their document through a shared token that the
// document clears when it goes, so no node keeps its document alive and a
// node outlives its document safely.
#pragma once

#include <memory>
#include <vector>

#include "nsDOMNamespaceTable.h"
#include "nsDOMNodeList.h"
#include "nsDOMRecyclingAllocator.h"
#include "nsIDOMDocument.h"

class nsDOMDocument;

struct nsDOMDocumentToken {
  nsDOMDocument* mDocument = nullptr;
  // Kept with the token rather than the document: the nodes' namespaces
  // come from here, also after the document has gone.
  nsDOMNamespaceTable mNamespaces;
};
using nsDOMDocumentRef = std::shared_ptr<nsDOMDocumentToken>;

// Answered by the nodes of this DOM only: it finds the node behind an
// interface pointer, so that a node of another implementation is refused.
inline constexpr nsIID kDOMNodeIID = nsID::Parse("81bba80d-f1c8-401c-8667-dd7a000b784a");

class nsDOMNode;
// Most elements of a stanza have one child (a text, an element): lists of
// one take recycled memory.
using nsDOMChildVector = std::vector<nsDOMNode*, nsDOMRecyclingAllocator<nsDOMNode*, 1>>;

class nsDOMNode {
 public:
  // The node behind `aNode`, which the caller holds; null when `aNode` is
  // not a node of this DOM.
  static nsDOMNode* FromDOMNode(nsIDOMNode* aNode);

  nsIDOMNode* Self() const { return mSelf; }
  uint16_t Type() const { return mType; }
  nsDOMNode* Parent() const { return mParent; }
  const nsDOMChildVector& Children() const { return mChildren; }
  const nsDOMDocumentRef& DocumentToken() const { return mDocument; }

  nsresult GetNodeType(uint16_t* aType);
  nsresult GetParentNode(nsIDOMNode** aParent);
  nsresult GetChildNodes(nsIDOMNodeList** aChildren);
  nsresult GetFirstChild(nsIDOMNode** aChild);
  nsresult GetLastChild(nsIDOMNode** aChild);
  nsresult GetPreviousSibling(nsIDOMNode** aSibling);
  nsresult GetNextSibling(nsIDOMNode** aSibling);
  nsresult GetOwnerDocument(nsIDOMDocument** aDocument);
  nsresult HasChildNodes(PRBool* aResult);
  nsresult AppendChild(nsIDOMNode* aChild, nsIDOMNode** aResult);
  nsresult RemoveChild(nsIDOMNode* aChild, nsIDOMNode** aResult);
  // The descendant elements named `aName` ("*": all), in document order.
  nsresult GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult);

 protected:
  nsDOMNode(uint16_t aType, nsIDOMNode* aSelf, nsDOMDocumentRef aDocument)
      : mSelf(aSelf), mDocument(std::move(aDocument)), mChildList(this), mType(aType) {}
  ~nsDOMNode();

 private:
  bool MayContain(const nsDOMNode& aChild) const;
  // Takes `aChild` out of the children; the caller gets its reference.
  void Unlink(nsDOMNode* aChild);
  nsDOMNode* Sibling(ptrdiff_t aStep) const;
  bool HasOnlyOneReference() const;

  nsIDOMNode* mSelf;  // this node as its interface
  nsDOMNode* mParent = nullptr;
  nsDOMChildVector mChildren;
  nsDOMDocumentRef mDocument;
  nsDOMChildList mChildList;
  uint16_t mType;
};

// The nsIDOMNode operations of every node kind, on top of the kind's
// interface; the kind adds its names and its own interface's operations.
template <class Interface>
class nsDOMNodeImpl : public Interface, public nsDOMNode {
 public:
  nsresult GetNodeType(uint16_t* aType) override { return nsDOMNode::GetNodeType(aType); }
  nsresult GetParentNode(nsIDOMNode** aParent) override {
    return nsDOMNode::GetParentNode(aParent);
  }
  nsresult GetChildNodes(nsIDOMNodeList** aChildren) override {
    return nsDOMNode::GetChildNodes(aChildren);
  }
  nsresult GetFirstChild(nsIDOMNode** aChild) override { return nsDOMNode::GetFirstChild(aChild); }
  nsresult GetLastChild(nsIDOMNode** aChild) override { return nsDOMNode::GetLastChild(aChild); }
  nsresult GetPreviousSibling(nsIDOMNode** aSibling) override {
    return nsDOMNode::GetPreviousSibling(aSibling);
  }
  nsresult GetNextSibling(nsIDOMNode** aSibling) override {
    return nsDOMNode::GetNextSibling(aSibling);
  }
  nsresult GetOwnerDocument(nsIDOMDocument** aDocument) override {
    return nsDOMNode::GetOwnerDocument(aDocument);
  }
  nsresult HasChildNodes(PRBool* aResult) override { return nsDOMNode::HasChildNodes(aResult); }
  nsresult AppendChild(nsIDOMNode* aChild, nsIDOMNode** aResult) override {
    return nsDOMNode::AppendChild(aChild, aResult);
  }
  nsresult RemoveChild(nsIDOMNode* aChild, nsIDOMNode** aResult) override {
    return nsDOMNode::RemoveChild(aChild, aResult);
  }

 protected:
  nsDOMNodeImpl(uint16_t aType, nsDOMDocumentRef aDocument)
      : nsDOMNode(aType, static_cast<nsIDOMNode*>(this), std::move(aDocument)) {}
  ~nsDOMNodeImpl() override = default;
};

// QueryInterface of a node kind: the interfaces listed (the first is the
// primary one) plus kDOMNodeIID.
template <class Primary, class... Others, class Self>
nsresult NS_DOMNodeQueryInterface(Self* aSelf, const nsIID& aIID, void** aResult) {
  if (aResult && aIID.Equals(kDOMNodeIID)) {
    aSelf->AddRef();
    *aResult = static_cast<nsDOMNode*>(aSelf);
    return NS_OK;
  }
  return NS_TableQueryInterface<Primary, Others...>(aSelf, aIID, aResult);
}

#define NS_IMPL_DOM_NODE_ISUPPORTS(Class, ...)                         \
  NS_IMPL_ADDREF_RELEASE(Class)                                        \
  nsresult Class::QueryInterface(const nsIID& aIID, void** aResult) {  \
    return NS_DOMNodeQueryInterface<__VA_ARGS__>(this, aIID, aResult); \
  }
