#include "nsDOMCharacterData.h"

#include "nsDOMNodeRecycler.h"

NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMText, nsIDOMText, nsIDOMCharacterData, nsIDOMNode)
NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMCDATASection, nsIDOMCDATASection, nsIDOMText, nsIDOMCharacterData,
                           nsIDOMNode)
NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMComment, nsIDOMComment, nsIDOMCharacterData, nsIDOMNode)

void* nsDOMText::operator new(size_t aSize) { return nsDOMNodeRecycler<nsDOMText>::Take(aSize); }
void nsDOMText::operator delete(void* aMemory, size_t aSize) {
  nsDOMNodeRecycler<nsDOMText>::Give(aMemory, aSize);
}
