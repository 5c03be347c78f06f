#include "nsDOMElement.h"

#include <algorithm>

#include "nsDOMCheckedNames.h"
#include "nsDOMName.h"
#include "nsDOMNodeRecycler.h"

NS_IMPL_DOM_NODE_ISUPPORTS(nsDOMElement, nsIDOMElement, nsIDOMNode)

void* nsDOMElement::operator new(size_t aSize) {
  return nsDOMNodeRecycler<nsDOMElement>::Take(aSize);
}
void nsDOMElement::operator delete(void* aMemory, size_t aSize) {
  nsDOMNodeRecycler<nsDOMElement>::Give(aMemory, aSize);
}

nsresult nsDOMElement::GetNodeName(nsAString& aName) { return GetTagName(aName); }

nsresult nsDOMElement::GetNodeValue(nsAString& aValue) {
  aValue.clear();
  return NS_OK;
}

nsresult nsDOMElement::GetNamespaceURI(nsAString& aNamespaceURI) {
  aNamespaceURI = NS_NamespaceText(mNamespaceURI);
  return NS_OK;
}

nsresult nsDOMElement::GetPrefix(nsAString& aPrefix) {
  aPrefix.assign(mName, 0, mLocalOffset ? mLocalOffset - 1 : 0);
  return NS_OK;
}

nsresult nsDOMElement::GetLocalName(nsAString& aLocalName) {
  aLocalName.assign(mName, mLocalOffset);
  return NS_OK;
}

nsresult nsDOMElement::GetTagName(nsAString& aTagName) {
  aTagName = mName;
  return NS_OK;
}

nsDOMAttributeVector::iterator nsDOMElement::Find(std::u16string_view aName) {
  return std::find_if(mAttributes.begin(), mAttributes.end(), [&](const nsDOMAttribute& aAttr) {
    return !aAttr.mNamespaceURI && NS_SameText(aAttr.mName, aName);
  });
}

nsDOMAttributeVector::iterator nsDOMElement::Find(std::u16string_view aNamespaceURI,
                                                  std::u16string_view aLocalName) {
  return std::find_if(mAttributes.begin(), mAttributes.end(), [&](const nsDOMAttribute& aAttr) {
    return NS_SameText(aAttr.LocalName(), aLocalName) &&
           NS_SameText(aAttr.NamespaceURI(), aNamespaceURI);
  });
}

void nsDOMElement::Add(nsDOMNamespaceURI aNamespaceURI, std::u16string_view aQualifiedName,
                       size_t aLocalOffset, std::u16string_view aValue) {
  if (mAttributes.empty()) mAttributes.reserve(kUsualAttributeCount);
  // Made in place: the strings are copied once, not once more into the list.
  mAttributes.emplace_back(std::move(aNamespaceURI), aQualifiedName, aValue, aLocalOffset);
}

nsresult nsDOMElement::GetAttribute(const nsAString& aName, nsAString& aValue) {
  auto found = Find(aName);
  if (found == mAttributes.end()) {
    aValue.clear();
  } else {
    aValue = found->mValue;
  }
  return NS_OK;
}

nsresult nsDOMElement::SetAttribute(const nsAString& aName, const nsAString& aValue) {
  // Namespace declarations exist only in their own namespace, where the
  // serializer looks for them.
  if (!NS_IsXMLName(aName) || aName == u"xmlns" || aName.starts_with(u"xmlns:")) {
    return NS_ERROR_INVALID_ARG;
  }
  auto found = Find(aName);
  if (found == mAttributes.end()) {
    Add({}, aName, 0, aValue);
  } else {
    found->mValue = aValue;
  }
  return NS_OK;
}

nsresult nsDOMElement::HasAttribute(const nsAString& aName, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = Find(aName) != mAttributes.end() ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

nsresult nsDOMElement::RemoveAttribute(const nsAString& aName) {
  auto found = Find(aName);
  if (found != mAttributes.end()) mAttributes.erase(found);
  return NS_OK;
}

nsresult nsDOMElement::GetAttributeNS(const nsAString& aNamespaceURI, const nsAString& aLocalName,
                                      nsAString& aValue) {
  auto found = Find(aNamespaceURI, aLocalName);
  if (found == mAttributes.end()) {
    aValue.clear();
  } else {
    aValue = found->mValue;
  }
  return NS_OK;
}

nsresult nsDOMElement::SetAttributeNS(const nsAString& aNamespaceURI,
                                      const nsAString& aQualifiedName, const nsAString& aValue) {
  size_t localOffset = 0;
  nsDOMNamespaceURI shared;
  nsresult rv = NS_CheckNameCached(DocumentToken()->mNamespaces, aNamespaceURI, aQualifiedName,
                                   &shared, &localOffset);
  if (NS_FAILED(rv)) return rv;
  auto found = Find(aNamespaceURI, std::u16string_view(aQualifiedName).substr(localOffset));
  if (found == mAttributes.end()) {
    Add(std::move(shared), aQualifiedName, localOffset, aValue);
  } else {
    // The attribute keeps its place; its prefix follows the latest name.
    found->mName = aQualifiedName;
    found->mLocalOffset = localOffset;
    found->mValue = aValue;
  }
  return NS_OK;
}

nsresult nsDOMElement::GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) {
  return nsDOMNode::GetElementsByTagName(aName, aResult);
}

nsresult nsDOMElement::GetAttributeCount(uint32_t* aCount) {
  if (!aCount) return NS_ERROR_NULL_POINTER;
  *aCount = static_cast<uint32_t>(mAttributes.size());
  return NS_OK;
}

nsresult nsDOMElement::GetAttributeAt(uint32_t aIndex, nsAString& aNamespaceURI,
                                      nsAString& aQualifiedName, nsAString& aValue) {
  if (aIndex >= mAttributes.size()) return NS_ERROR_INVALID_ARG;
  const nsDOMAttribute& attr = mAttributes[aIndex];
  aNamespaceURI = attr.NamespaceURI();
  aQualifiedName = attr.mName;
  aValue = attr.mValue;
  return NS_OK;
}
