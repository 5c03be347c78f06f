// The character data nodes: text, CDATA sections and comments. They hold a
// string and never have children.
#pragma once

#include <string>
#include <string_view>

#include "nsDOMNode.h"
#include "nsDOMTextData.h"

template <class Interface, uint16_t kType>
class nsDOMCharacterData : public nsDOMNodeImpl<Interface> {
 public:
  nsresult GetNodeName(nsAString& aName) override {
    aName = kType == nsIDOMNode::TEXT_NODE            ? u"#text"
            : kType == nsIDOMNode::CDATA_SECTION_NODE ? u"#cdata-section"
                                                      : u"#comment";
    return NS_OK;
  }
  nsresult GetNodeValue(nsAString& aValue) override { return GetData(aValue); }
  nsresult GetNamespaceURI(nsAString& aNamespaceURI) override {
    aNamespaceURI.clear();
    return NS_OK;
  }
  nsresult GetPrefix(nsAString& aPrefix) override {
    aPrefix.clear();
    return NS_OK;
  }
  nsresult GetLocalName(nsAString& aLocalName) override {
    aLocalName.clear();
    return NS_OK;
  }

  nsresult GetData(nsAString& aData) override {
    mData.CopyTo(aData);
    return NS_OK;
  }
  nsresult SetData(const nsAString& aData) override {
    mData.Assign(aData);
    return NS_OK;
  }
  nsresult AppendData(const nsAString& aData) override {
    mData.Append(aData);
    return NS_OK;
  }
  nsresult GetLength(uint32_t* aLength) override {
    if (!aLength) return NS_ERROR_NULL_POINTER;
    *aLength = static_cast<uint32_t>(mData.Length());
    return NS_OK;
  }

 protected:
  nsDOMCharacterData(nsDOMDocumentRef aDocument, std::u16string_view aData)
      : nsDOMNodeImpl<Interface>(kType, std::move(aDocument)), mData(aData) {}
  ~nsDOMCharacterData() override = default;

 private:
  nsDOMTextData mData;
};

class nsDOMText final : public nsDOMCharacterData<nsIDOMText, nsIDOMNode::TEXT_NODE> {
 public:
  NS_DECL_ISUPPORTS
  nsDOMText(nsDOMDocumentRef aDocument, std::u16string_view aData)
      : nsDOMCharacterData(std::move(aDocument), aData) {}

  // Every stanza with text makes and frees text nodes: their memory is
  // recycled.
  static void* operator new(size_t aSize);
  static void operator delete(void* aMemory, size_t aSize);

 private:
  ~nsDOMText() override = default;
};

class nsDOMCDATASection final
    : public nsDOMCharacterData<nsIDOMCDATASection, nsIDOMNode::CDATA_SECTION_NODE> {
 public:
  NS_DECL_ISUPPORTS
  nsDOMCDATASection(nsDOMDocumentRef aDocument, std::u16string_view aData)
      : nsDOMCharacterData(std::move(aDocument), aData) {}

 private:
  ~nsDOMCDATASection() override = default;
};

class nsDOMComment final : public nsDOMCharacterData<nsIDOMComment, nsIDOMNode::COMMENT_NODE> {
 public:
  NS_DECL_ISUPPORTS
  nsDOMComment(nsDOMDocumentRef aDocument, std::u16string_view aData)
      : nsDOMCharacterData(std::move(aDocument), aData) {}

 private:
  ~nsDOMComment() override = default;
};
