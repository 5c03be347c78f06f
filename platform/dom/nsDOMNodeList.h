// The two node lists the DOM hands out: the live list of a node's children
// and the fixed result of a search by tag name.
#pragma once

#include <vector>

#include "nsIDOMNode.h"

class nsDOMNode;

// A node's children, read from the node at every call. The list lives inside
// its node and shares the node's reference count: asking for it allocates
// nothing, and holding it keeps the node alive.
class nsDOMChildList final : public nsIDOMNodeList {
 public:
  explicit nsDOMChildList(nsDOMNode* aNode) : mNode(aNode) {}
  ~nsDOMChildList() override = default;

  nsresult QueryInterface(const nsIID& aIID, void** aResult) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  nsresult GetLength(uint32_t* aLength) override;
  nsresult Item(uint32_t aIndex, nsIDOMNode** aResult) override;

 private:
  nsDOMNode* mNode;
};

// The nodes found by a search, as they were when it ran.
class nsDOMStaticNodeList final : public nsIDOMNodeList {
 public:
  NS_DECL_ISUPPORTS

  void Append(nsIDOMNode* aNode) { mNodes.emplace_back(aNode); }

  nsresult GetLength(uint32_t* aLength) override;
  nsresult Item(uint32_t aIndex, nsIDOMNode** aResult) override;

 private:
  ~nsDOMStaticNodeList() override = default;

  std::vector<nsCOMPtr<nsIDOMNode>> mNodes;
};
