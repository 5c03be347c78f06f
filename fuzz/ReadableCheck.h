// What an owner is promised of the words that go with a failure: valid
// UTF-8 on one line, without control characters. A breach is a finding.
#pragma once

#include <cstdint>
#include <string_view>

inline bool IsReadableLine(std::string_view aText) {
  const auto* p = reinterpret_cast<const unsigned char*>(aText.data());
  const auto* end = p + aText.size();
  while (p < end) {
    uint32_t c = *p++;
    int more = 0;
    uint32_t least = 0;
    if (c >= 0xF0 && c <= 0xF4) {
      more = 3, least = 0x10000, c &= 0x07;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, least = 0x800, c &= 0x0F;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1, least = 0x80, c &= 0x1F;
    } else if (c >= 0x80) {
      return false;
    }
    for (; more > 0; --more) {
      if (p == end || (*p & 0xC0) != 0x80) return false;
      c = (c << 6) | (*p++ & 0x3F);
    }
    const bool malformed = c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    if (malformed || control) return false;
  }
  return true;
}
