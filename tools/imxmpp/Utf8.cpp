#include "Utf8.h"

size_t SequenceLength(unsigned char aLead) {
  if (aLead < 0x80) return 1;
  if (aLead >= 0xC2 && aLead <= 0xDF) return 2;
  if (aLead >= 0xE0 && aLead <= 0xEF) return 3;
  if (aLead >= 0xF0 && aLead <= 0xF4) return 4;
  return 0;
}

CodePoint DecodeAt(std::string_view aText, size_t aAt) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(aText[aAt + i]); };
  const size_t length = SequenceLength(byte(0));
  const CodePoint invalid{CodePoint::kNotUtf8, 1};
  if (length == 0 || aAt + length > aText.size()) return invalid;
  if (length == 1) return {byte(0), 1};
  char32_t value = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return invalid;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return invalid;
  }
  return {value, length};
}
