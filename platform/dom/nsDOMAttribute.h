// One attribute of an element: its namespace, its qualified name and its
// value. Name and value are kept one after the other in the attribute
// itself when together they are short, as most stanza attributes are
// ("from", "to", "type", "id", "xml:lang" with their values); only a
// longer pair takes memory of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

#include "nsDOMNamespaceTable.h"

class nsDOMAttribute {
 public:
  // `aName` has been checked; its local name starts at `aLocalOffset`.
  // Made for every attribute of every tag: inline, as is its end.
  nsDOMAttribute(nsDOMNamespaceURI aNamespaceURI, std::u16string_view aName, size_t aLocalOffset,
                 std::u16string_view aValue)
      : mNamespaceURI(std::move(aNamespaceURI)),
        mNameLength(aName.size()),
        mValueLength(aValue.size()),
        mLocalOffset(aLocalOffset) {
    char16_t* target = mInline;
    if (!IsInline()) target = mHeap = new char16_t[mNameLength + mValueLength];
    CopyPair(target, aName, aValue);
  }
  nsDOMAttribute(nsDOMAttribute&& aOther) noexcept;
  nsDOMAttribute& operator=(nsDOMAttribute&& aOther) noexcept;
  nsDOMAttribute(const nsDOMAttribute&) = delete;
  nsDOMAttribute& operator=(const nsDOMAttribute&) = delete;
  ~nsDOMAttribute() { Free(); }

  bool HasNamespace() const { return static_cast<bool>(mNamespaceURI); }
  std::u16string_view NamespaceURI() const { return NS_NamespaceText(mNamespaceURI); }
  std::u16string_view Name() const { return {Text(), mNameLength}; }
  std::u16string_view LocalName() const { return Name().substr(mLocalOffset); }
  std::u16string_view Value() const { return {Text() + mNameLength, mValueLength}; }

  // Whether this is the attribute (`aNamespaceURI`, `aLocalName`). Every
  // attribute a tag sets is looked for among those set before it: lengths
  // and first units turn most of them away before the texts are compared.
  bool Is(std::u16string_view aNamespaceURI, std::u16string_view aLocalName) const {
    if (mNameLength - mLocalOffset != aLocalName.size()) return false;
    const char16_t* local = Text() + mLocalOffset;
    if (!aLocalName.empty() && local[0] != aLocalName[0]) return false;
    return NS_SameText(std::u16string_view(local, aLocalName.size()), aLocalName) &&
           NS_SameText(NamespaceURI(), aNamespaceURI);
  }

  // A new name (its prefix may differ) and value; a new value alone keeps
  // the name.
  void Set(std::u16string_view aName, size_t aLocalOffset, std::u16string_view aValue);
  void SetValue(std::u16string_view aValue);

 private:
  // Name and value together up to this many units live inside the
  // attribute.
  static constexpr size_t kInlineUnits = 40;

  bool IsInline() const { return mNameLength + mValueLength <= kInlineUnits; }
  const char16_t* Text() const { return IsInline() ? mInline : mHeap; }
  static void CopyPair(char16_t* aTarget, std::u16string_view aName, std::u16string_view aValue) {
    if (!aName.empty()) std::memcpy(aTarget, aName.data(), aName.size() * sizeof(char16_t));
    if (!aValue.empty()) {
      std::memcpy(aTarget + aName.size(), aValue.data(), aValue.size() * sizeof(char16_t));
    }
  }
  void Assign(std::u16string_view aName, std::u16string_view aValue);
  void Free() {
    if (!IsInline()) delete[] mHeap;
    mNameLength = mValueLength = 0;
  }

  nsDOMNamespaceURI mNamespaceURI;
  size_t mNameLength = 0;
  size_t mValueLength = 0;
  size_t mLocalOffset = 0;
  union {
    char16_t* mHeap;
    char16_t mInline[kInlineUnits];
  };
};
