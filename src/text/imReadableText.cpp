#include "text/imReadableText.h"

namespace {

bool IsControl(char16_t aUnit) {
  return aUnit < 0x20 || (aUnit >= 0x7F && aUnit <= 0x9F) || aUnit == 0x2028 || aUnit == 0x2029;
}

bool IsHighSurrogate(char16_t aUnit) { return aUnit >= 0xD800 && aUnit <= 0xDBFF; }

}  // namespace

bool imAppendReadable(std::u16string_view aText, size_t aLimit, nsString& aTo) {
  for (char16_t unit : aText) {
    if (aTo.size() >= aLimit) {
      if (!aTo.empty() && IsHighSurrogate(aTo.back())) aTo.pop_back();
      return false;
    }
    aTo += IsControl(unit) ? u' ' : unit;
  }
  return true;
}

nsCString imReadableUTF8(std::string_view aBytes, size_t aLimit) {
  // No sequence, malformed or not, takes more than 3 bytes a unit, so the
  // first 4 bytes a unit give more units than the limit, and the one that
  // the cut through a sequence there may add is never kept.
  const std::string_view head = aLimit < aBytes.size() / 4 ? aBytes.substr(0, aLimit * 4) : aBytes;
  nsString readable;
  imAppendReadable(NS_ConvertUTF8toUTF16(head), aLimit, readable);
  return NS_ConvertUTF16toUTF8(readable);
}
