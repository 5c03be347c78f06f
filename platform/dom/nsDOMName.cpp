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

// True when `aName` is an XML Name with at most one ":", after which a name
// starts again (so the colon is neither first nor last); `*aColon` is where
// the colon is, npos without one. Every element and attribute of a stream
// is checked, so this is one pass that finds the colon on the way.
bool IsQualifiedName(std::u16string_view aName, size_t* aColon) {
  size_t colon = std::u16string_view::npos;
  bool nameStarts = true;  // at the first character, and right after the colon
  for (size_t index = 0; index < aName.size();) {
    const size_t at = index;
    const char32_t c = aName[index] < 0x80 ? aName[index++] : NextCodePoint(aName, &index);
    if (c == u':') {
      if (nameStarts || colon != std::u16string_view::npos) return false;
      colon = at;
      nameStarts = true;
      continue;
    }
    if (!(nameStarts ? IsNameStartCodePoint(c) : IsNameCodePoint(c))) return false;
    nameStarts = false;
  }
  *aColon = colon;
  return !nameStarts;
}

// Constants, so that their lengths are known when the code is compiled.
constexpr std::u16string_view kXMLPrefix = u"xml";
constexpr std::u16string_view kXMLNSName = u"xmlns";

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
  // "a:", ":a" and "a:b:c" are refused here; "a:-b" too, because the local
  // part must itself start a name.
  size_t colon = 0;
  if (!IsQualifiedName(aQualifiedName, &colon)) return NS_ERROR_INVALID_ARG;
  const size_t localOffset = colon == std::u16string_view::npos ? 0 : colon + 1;
  std::u16string_view prefix = aQualifiedName.substr(0, localOffset ? colon : 0);
  if (!prefix.empty() && aNamespaceURI.empty()) return NS_ERROR_INVALID_ARG;
  if (prefix == kXMLPrefix && aNamespaceURI != kXMLNamespace) return NS_ERROR_INVALID_ARG;
  bool xmlnsName = prefix == kXMLNSName || (prefix.empty() && aQualifiedName == kXMLNSName);
  if (xmlnsName != (aNamespaceURI == kXMLNSNamespace)) return NS_ERROR_INVALID_ARG;
  *aLocalOffset = localOffset;
  return NS_OK;
}
