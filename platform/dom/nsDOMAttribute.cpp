#include "nsDOMAttribute.h"

#include <cstring>
#include <utility>

nsDOMAttribute::nsDOMAttribute(nsDOMAttribute&& aOther) noexcept
    : mNamespaceURI(std::move(aOther.mNamespaceURI)),
      mNameLength(aOther.mNameLength),
      mValueLength(aOther.mValueLength),
      mLocalOffset(aOther.mLocalOffset) {
  if (IsInline()) {
    std::memcpy(mInline, aOther.mInline, (mNameLength + mValueLength) * sizeof(char16_t));
  } else {
    mHeap = aOther.mHeap;
  }
  aOther.mNameLength = aOther.mValueLength = aOther.mLocalOffset = 0;
}

nsDOMAttribute& nsDOMAttribute::operator=(nsDOMAttribute&& aOther) noexcept {
  if (this == &aOther) return *this;
  Free();
  mNamespaceURI = std::move(aOther.mNamespaceURI);
  mNameLength = aOther.mNameLength;
  mValueLength = aOther.mValueLength;
  mLocalOffset = aOther.mLocalOffset;
  if (IsInline()) {
    std::memcpy(mInline, aOther.mInline, (mNameLength + mValueLength) * sizeof(char16_t));
  } else {
    mHeap = aOther.mHeap;
  }
  aOther.mNameLength = aOther.mValueLength = aOther.mLocalOffset = 0;
  return *this;
}

void nsDOMAttribute::Set(std::u16string_view aName, size_t aLocalOffset,
                         std::u16string_view aValue) {
  Assign(aName, aValue);
  mLocalOffset = aLocalOffset;
}

void nsDOMAttribute::SetValue(std::u16string_view aValue) { Assign(Name(), aValue); }

void nsDOMAttribute::Assign(std::u16string_view aName, std::u16string_view aValue) {
  // Either part may be this attribute's own text: the new text is put
  // together before the old is let go.
  const size_t nameLength = aName.size();
  const size_t valueLength = aValue.size();
  if (nameLength + valueLength <= kInlineUnits) {
    char16_t joined[kInlineUnits];
    CopyPair(joined, aName, aValue);
    Free();
    std::memcpy(mInline, joined, (nameLength + valueLength) * sizeof(char16_t));
  } else {
    auto* joined = new char16_t[nameLength + valueLength];
    CopyPair(joined, aName, aValue);
    Free();
    mHeap = joined;
  }
  mNameLength = nameLength;
  mValueLength = valueLength;
}
