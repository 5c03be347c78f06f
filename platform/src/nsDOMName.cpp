#include "nsDOMName.h"

#include <array>
#include <cstdint>

namespace {

constexpr uint8_t kStart = 1;  // may start a name
constexpr uint8_t kName = 2;   // may appear after the first character

// Names are almost always ASCII, so those characters are one table look-up.
constexpr std::array<uint8_t, 128> kAsciiClass = [] {
  std::array<uint8_t, 128> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kStart | kName;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kStart | kName;
  for (int c = '0'; c <= '9'; ++c) table[c] = kName;
  table['_'] = table[':'] = kStart | kName;
  table['-'] = table['.'] = kName;
  return table;
}();

bool IsNameStartCodePoint(char32_t c) {
  if (c < 0x80) return (kAsciiClass[c] & kStart) != 0;
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameCodePoint(char32_t c) {
  if (c < 0x80) return (kAsciiClass[c] & kName) != 0;
  return IsNameStartCodePoint(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// Reads the code point at `*aIndex` and moves past it; an unpaired surrogate
// reads as an invalid code point.
char32_t NextCodePoint(std::u16string_view aText, size_t* aIndex) {
  char16_t unit = aText[(*aIndex)++];
  if (unit < 0xD800 || unit > 0xDFFF) return unit;
  if (unit <= 0xDBFF && *aIndex < aText.size()) {
    char16_t low = aText[*aIndex];
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++*aIndex;
      return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return 0xFFFFFFFF;
}

bool IsNameStartAt(std::u16string_view aText, size_t aIndex) {
  if (aIndex >= aText.size()) return false;
  return IsNameStartCodePoint(NextCodePoint(aText, &aIndex));
}

}  // namespace

bool NS_IsXMLName(std::u16string_view aName) {
  if (aName.empty()) return false;
  size_t index = 0;
  if (!IsNameStartCodePoint(NextCodePoint(aName, &index))) return false;
  while (index < aName.size()) {
    char16_t unit = aName[index];
    if (unit < 0x80) {
      if (!(kAsciiClass[unit] & kName)) return false;
      ++index;
    } else if (!IsNameCodePoint(NextCodePoint(aName, &index))) {
      return false;
    }
  }
  return true;
}

nsresult NS_CheckQualifiedName(std::u16string_view aNamespaceURI,
                               std::u16string_view aQualifiedName, size_t* aLocalOffset) {
  if (!NS_IsXMLName(aQualifiedName)) return NS_ERROR_INVALID_ARG;
  size_t colon = aQualifiedName.find(u':');
  size_t localOffset = 0;
  if (colon != std::u16string_view::npos) {
    // "a:" and ":a" are refused here; "a:-b" fails because the local part
    // must itself start a name.
    if (colon == 0 || aQualifiedName.find(u':', colon + 1) != std::u16string_view::npos ||
        !IsNameStartAt(aQualifiedName, colon + 1)) {
      return NS_ERROR_INVALID_ARG;
    }
    localOffset = colon + 1;
  }
  std::u16string_view prefix = aQualifiedName.substr(0, localOffset ? colon : 0);
  if (!prefix.empty() && aNamespaceURI.empty()) return NS_ERROR_INVALID_ARG;
  if (prefix == u"xml" && aNamespaceURI != kXMLNamespace) return NS_ERROR_INVALID_ARG;
  bool xmlnsName = prefix == u"xmlns" || (prefix.empty() && aQualifiedName == u"xmlns");
  if (xmlnsName != (aNamespaceURI == kXMLNSNamespace)) return NS_ERROR_INVALID_ARG;
  *aLocalOffset = localOffset;
  return NS_OK;
}
