#include "nsDOMTextData.h"

#include <algorithm>

namespace {
// A new block holds at least this many units, and a quarter of the text so
// far: few blocks for a long text, little room left unused.
constexpr size_t kMinBlockUnits = 4096;
}  // namespace

void nsDOMTextData::Assign(std::u16string_view aData) {
  mBlocks.clear();
  mHead = aData;
  mLength = aData.size();
}

void nsDOMTextData::Append(std::u16string_view aData) {
  std::u16string& last = mBlocks.empty() ? mHead : mBlocks.back();
  const size_t room = last.capacity() - last.size();
  const size_t first = std::min(room, aData.size());
  last.append(aData.substr(0, first));
  aData.remove_prefix(first);
  if (!aData.empty()) {
    std::u16string& block = mBlocks.emplace_back();
    block.reserve(std::max({aData.size(), kMinBlockUnits, mLength / 4}));
    block.append(aData);
  }
  mLength += first + aData.size();
}

void nsDOMTextData::CopyTo(nsAString& aOut) const {
  if (mBlocks.empty()) {
    aOut = mHead;
    return;
  }
  aOut.clear();
  aOut.reserve(mLength);
  aOut += mHead;
  for (const std::u16string& block : mBlocks) aOut += block;
}
