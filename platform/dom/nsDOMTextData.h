// The characters of a text, comment or CDATA node. Most hold one short run
// and keep it in one string. A long text that grows by appending (a stanza
// body arriving piece by piece) adds blocks instead of moving what it has
// into ever bigger ones: a copy on growth would need the old and the new
// block at once, twice the text's size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nsString.h"

class nsDOMTextData {
 public:
  explicit nsDOMTextData(std::u16string_view aData) : mHead(aData) {}

  void Assign(std::u16string_view aData);
  void Append(std::u16string_view aData);
  void CopyTo(nsAString& aOut) const;
  size_t Length() const { return mLength; }

 private:
  std::u16string mHead;
  // Appended blocks, each filled before the next is made; none is moved.
  std::vector<std::u16string> mBlocks;
  size_t mLength = mHead.size();
};
