#include "nsDOMCharacterData.h"

NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMText, nsIDOMText, nsIDOMCharacterData, nsIDOMNode)
NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMCDATASection, nsIDOMCDATASection, nsIDOMText, nsIDOMCharacterData,
                           nsIDOMNode)
NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMComment, nsIDOMComment, nsIDOMCharacterData, nsIDOMNode)
