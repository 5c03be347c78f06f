// The element node: a namespace, a qualified name and attributes kept in
// the order in which they were first set.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nsDOMNode.h"
#include "nsDOMRecyclingAllocator.h"

struct nsDOMAttribute {
  nsDOMAttribute(nsDOMNamespaceURI aNamespaceURI, std::u16string_view aName,
                 std::u16string_view aValue, size_t aLocalOffset)
      : mNamespaceURI(std::move(aNamespaceURI)),
        mName(aName),
        mValue(aValue),
        mLocalOffset(aLocalOffset) {}

  nsDOMNamespaceURI mNamespaceURI;
  std::u16string mName;  // the qualified name
  std::u16string mValue;
  size_t mLocalOffset;  // where the local name starts in mName

  std::u16string_view NamespaceURI() const { return NS_NamespaceText(mNamespaceURI); }
  std::u16string_view LocalName() const { return std::u16string_view(mName).substr(mLocalOffset); }
};

// Stanzas rarely carry more attributes than this (a message: from, to,
// type, id and xml:lang); one block of recycled memory holds them.
inline constexpr size_t kUsualAttributeCount = 6;
using nsDOMAttributeVector =
    std::vector<nsDOMAttribute, nsDOMRecyclingAllocator<nsDOMAttribute, kUsualAttributeCount>>;

class nsDOMElement final : public nsDOMNodeImpl<nsIDOMElement> {
 public:
  NS_DECL_ISUPPORTS

  // `aQualifiedName` has been checked; its local name starts at
  // `aLocalOffset` (0 without a prefix).
  nsDOMElement(nsDOMDocumentRef aDocument, nsDOMNamespaceURI aNamespaceURI,
               std::u16string_view aQualifiedName, size_t aLocalOffset)
      : nsDOMNodeImpl(nsIDOMNode::ELEMENT_NODE, std::move(aDocument)),
        mNamespaceURI(std::move(aNamespaceURI)),
        mName(aQualifiedName),
        mLocalOffset(aLocalOffset) {}

  std::u16string_view QualifiedName() const { return mName; }

  // Every stanza makes and frees elements: their memory is recycled.
  static void* operator new(size_t aSize);
  static void operator delete(void* aMemory, size_t aSize);

  nsresult GetNodeName(nsAString& aName) override;
  nsresult GetNodeValue(nsAString& aValue) override;
  nsresult GetNamespaceURI(nsAString& aNamespaceURI) override;
  nsresult GetPrefix(nsAString& aPrefix) override;
  nsresult GetLocalName(nsAString& aLocalName) override;

  nsresult GetTagName(nsAString& aTagName) override;
  nsresult GetAttribute(const nsAString& aName, nsAString& aValue) override;
  nsresult SetAttribute(const nsAString& aName, const nsAString& aValue) override;
  nsresult HasAttribute(const nsAString& aName, PRBool* aResult) override;
  nsresult RemoveAttribute(const nsAString& aName) override;
  nsresult GetAttributeNS(const nsAString& aNamespaceURI, const nsAString& aLocalName,
                          nsAString& aValue) override;
  nsresult SetAttributeNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                          const nsAString& aValue) override;
  nsresult GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) override;
  nsresult GetAttributeCount(uint32_t* aCount) override;
  nsresult GetAttributeAt(uint32_t aIndex, nsAString& aNamespaceURI, nsAString& aQualifiedName,
                          nsAString& aValue) override;

 private:
  ~nsDOMElement() override = default;

  // The attribute in no namespace named `aName`.
  nsDOMAttributeVector::iterator Find(std::u16string_view aName);
  nsDOMAttributeVector::iterator Find(std::u16string_view aNamespaceURI,
                                      std::u16string_view aLocalName);
  void Add(nsDOMNamespaceURI aNamespaceURI, std::u16string_view aQualifiedName, size_t aLocalOffset,
           std::u16string_view aValue);

  nsDOMNamespaceURI mNamespaceURI;
  std::u16string mName;
  nsDOMAttributeVector mAttributes;
  size_t mLocalOffset;
};
