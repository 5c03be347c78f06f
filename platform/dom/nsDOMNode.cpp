#include "nsDOMNode.h"

#include <algorithm>

#include "nsDOMDocument.h"
#include "nsDOMElement.h"

namespace {

nsresult HandOut(nsDOMNode* aNode, nsIDOMNode** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsIDOMNode* node = aNode ? aNode->Self() : nullptr;
  if (node) node->AddRef();
  *aResult = node;
  return NS_OK;
}

}  // namespace

nsDOMNode* nsDOMNode::FromDOMNode(nsIDOMNode* aNode) {
  void* found = nullptr;
  if (NS_FAILED(aNode->QueryInterface(kDOMNodeIID, &found))) return nullptr;
  auto* node = static_cast<nsDOMNode*>(found);
  // The caller's own reference keeps the node alive.
  node->mSelf->Release();
  return node;
}

nsDOMNode::~nsDOMNode() {
  // Children are released in a loop rather than by recursion: a child that
  // goes with this node hands its own children to the same loop first, so a
  // deeply nested tree cannot exhaust the stack.
  nsDOMChildVector pending = std::move(mChildren);
  for (nsDOMNode* child : pending) child->mParent = nullptr;
  while (!pending.empty()) {
    nsDOMNode* node = pending.back();
    pending.pop_back();
    if (!node->mChildren.empty() && node->HasOnlyOneReference()) {
      for (nsDOMNode* child : node->mChildren) {
        child->mParent = nullptr;
        pending.push_back(child);
      }
      node->mChildren.clear();
    }
    node->mSelf->Release();
  }
}

bool nsDOMNode::HasOnlyOneReference() const {
  mSelf->AddRef();
  return mSelf->Release() == 1;
}

nsresult nsDOMNode::GetNodeType(uint16_t* aType) {
  if (!aType) return NS_ERROR_NULL_POINTER;
  *aType = mType;
  return NS_OK;
}

nsresult nsDOMNode::GetParentNode(nsIDOMNode** aParent) { return HandOut(mParent, aParent); }

nsresult nsDOMNode::GetChildNodes(nsIDOMNodeList** aChildren) {
  if (!aChildren) return NS_ERROR_NULL_POINTER;
  mChildList.AddRef();
  *aChildren = &mChildList;
  return NS_OK;
}

nsresult nsDOMNode::GetFirstChild(nsIDOMNode** aChild) {
  return HandOut(mChildren.empty() ? nullptr : mChildren.front(), aChild);
}

nsresult nsDOMNode::GetLastChild(nsIDOMNode** aChild) {
  return HandOut(mChildren.empty() ? nullptr : mChildren.back(), aChild);
}

nsresult nsDOMNode::GetPreviousSibling(nsIDOMNode** aSibling) {
  return HandOut(Sibling(-1), aSibling);
}

nsresult nsDOMNode::GetNextSibling(nsIDOMNode** aSibling) { return HandOut(Sibling(1), aSibling); }

nsDOMNode* nsDOMNode::Sibling(ptrdiff_t aStep) const {
  if (!mParent) return nullptr;
  const auto& siblings = mParent->mChildren;
  ptrdiff_t index = std::find(siblings.begin(), siblings.end(), this) - siblings.begin() + aStep;
  return index >= 0 && index < static_cast<ptrdiff_t>(siblings.size()) ? siblings[index] : nullptr;
}

nsresult nsDOMNode::GetOwnerDocument(nsIDOMDocument** aDocument) {
  if (!aDocument) return NS_ERROR_NULL_POINTER;
  // A document has no owner document of its own.
  nsDOMDocument* document = mType == nsIDOMNode::DOCUMENT_NODE ? nullptr : mDocument->mDocument;
  if (document) document->AddRef();
  *aDocument = document;
  return NS_OK;
}

nsresult nsDOMNode::HasChildNodes(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = mChildren.empty() ? PR_FALSE : PR_TRUE;
  return NS_OK;
}

bool nsDOMNode::MayContain(const nsDOMNode& aChild) const {
  switch (mType) {
    case nsIDOMNode::ELEMENT_NODE:
      return true;
    case nsIDOMNode::DOCUMENT_NODE:
      // One document element at most, plus comments; no text.
      if (aChild.mType == nsIDOMNode::COMMENT_NODE) return true;
      if (aChild.mType != nsIDOMNode::ELEMENT_NODE) return false;
      return std::none_of(mChildren.begin(), mChildren.end(), [&](const nsDOMNode* aNode) {
        return aNode != &aChild && aNode->mType == nsIDOMNode::ELEMENT_NODE;
      });
    default:
      return false;
  }
}

nsresult nsDOMNode::AppendChild(nsIDOMNode* aChild, nsIDOMNode** aResult) {
  if (aResult) *aResult = nullptr;
  if (!aChild) return NS_ERROR_NULL_POINTER;
  nsDOMNode* child = FromDOMNode(aChild);
  if (!child || child->mType == nsIDOMNode::DOCUMENT_NODE || child->mDocument != mDocument) {
    return NS_ERROR_INVALID_ARG;
  }
  // Only a node with children can be an ancestor of another; the builder
  // appends fresh leaves, so its appends never walk the parent chain.
  if (child == this) return NS_ERROR_INVALID_ARG;
  if (!child->mChildren.empty()) {
    for (const nsDOMNode* node = mParent; node; node = node->mParent) {
      if (node == child) return NS_ERROR_INVALID_ARG;
    }
  }
  if (!MayContain(*child)) return NS_ERROR_FAILURE;
  // A child that moves keeps the reference its old parent held.
  if (child->mParent) {
    child->mParent->Unlink(child);
  } else {
    child->mSelf->AddRef();
  }
  mChildren.push_back(child);
  child->mParent = this;
  if (aResult) {
    aChild->AddRef();
    *aResult = aChild;
  }
  return NS_OK;
}

nsresult nsDOMNode::RemoveChild(nsIDOMNode* aChild, nsIDOMNode** aResult) {
  if (aResult) *aResult = nullptr;
  if (!aChild) return NS_ERROR_NULL_POINTER;
  nsDOMNode* child = FromDOMNode(aChild);
  if (!child || child->mParent != this) return NS_ERROR_INVALID_ARG;
  Unlink(child);
  child->mParent = nullptr;
  if (aResult) {
    *aResult = aChild;  // the reference this node held
  } else {
    aChild->Release();
  }
  return NS_OK;
}

void nsDOMNode::Unlink(nsDOMNode* aChild) {
  // From the end: the builder detaches the child it appended last.
  auto found = std::find(mChildren.rbegin(), mChildren.rend(), aChild);
  mChildren.erase(std::next(found).base());
}

nsresult nsDOMNode::GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsDOMStaticNodeList> found = new nsDOMStaticNodeList;
  bool all = aName == u"*";
  // Depth first without recursion: the children of a node are pushed in
  // reverse so that they come off the stack in document order.
  std::vector<const nsDOMNode*> stack(mChildren.rbegin(), mChildren.rend());
  while (!stack.empty()) {
    const nsDOMNode* node = stack.back();
    stack.pop_back();
    if (node->mType != nsIDOMNode::ELEMENT_NODE) continue;
    if (all || static_cast<const nsDOMElement*>(node)->QualifiedName() == aName) {
      found->Append(node->mSelf);
    }
    stack.insert(stack.end(), node->mChildren.rbegin(), node->mChildren.rend());
  }
  *aResult = found.forget();
  return NS_OK;
}
