#include "nsDOMNodeList.h"

#include "nsDOMNode.h"

nsresult nsDOMChildList::QueryInterface(const nsIID& aIID, void** aResult) {
  return NS_TableQueryInterface<nsIDOMNodeList>(this, aIID, aResult);
}

uint32_t nsDOMChildList::AddRef() { return mNode->Self()->AddRef(); }

uint32_t nsDOMChildList::Release() { return mNode->Self()->Release(); }

nsresult nsDOMChildList::GetLength(uint32_t* aLength) {
  if (!aLength) return NS_ERROR_NULL_POINTER;
  *aLength = static_cast<uint32_t>(mNode->Children().size());
  return NS_OK;
}

nsresult nsDOMChildList::Item(uint32_t aIndex, nsIDOMNode** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  const auto& children = mNode->Children();
  nsIDOMNode* item = aIndex < children.size() ? children[aIndex]->Self() : nullptr;
  if (item) item->AddRef();
  *aResult = item;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsDOMStaticNodeList, nsIDOMNodeList)

nsresult nsDOMStaticNodeList::GetLength(uint32_t* aLength) {
  if (!aLength) return NS_ERROR_NULL_POINTER;
  *aLength = static_cast<uint32_t>(mNodes.size());
  return NS_OK;
}

nsresult nsDOMStaticNodeList::Item(uint32_t aIndex, nsIDOMNode** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsIDOMNode* item = aIndex < mNodes.size() ? mNodes[aIndex].get() : nullptr;
  if (item) item->AddRef();
  *aResult = item;
  return NS_OK;
}
