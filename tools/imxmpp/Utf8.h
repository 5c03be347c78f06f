// UTF-8 read one code point at a time, strictly: overlong forms, encoded
// surrogates and values past U+10FFFF are not code points.
#pragma once

#include <cstddef>
#include <string_view>

// The code point at `aText[aAt]` and the bytes it takes; a byte that does
// not start a well-formed sequence gives kNotUtf8 and a length of 1.
struct CodePoint {
  static constexpr char32_t kNotUtf8 = 0xFFFFFFFF;
  char32_t value;
  size_t length;
};
CodePoint DecodeAt(std::string_view aText, size_t aAt);

// How many bytes a sequence that starts with `aLead` takes (1 to 4); 0 for
// a byte that cannot start one.
size_t SequenceLength(unsigned char aLead);
