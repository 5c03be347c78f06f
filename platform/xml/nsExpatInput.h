// The platform parser's UTF-16 text as the UTF-8 that Expat reads, one
// piece after the other. A surrogate pair cut between two pieces is
// completed by the next one. A surrogate without its partner is no
// character and has no UTF-8 form, and NUL is no XML character: both become
// a byte that never occurs in UTF-8, so that Expat rejects them as malformed
// text. (A zero byte would not do: Expat takes a document that starts with
// "<" and a zero byte for UTF-16, whatever encoding it was told, and would
// read it so.)
#pragma once

#include <cstddef>
#include <string_view>

class nsExpatInput {
 public:
  // The room that Encode needs at most for `aUnits` units: three bytes a
  // unit, and one for the first half of a pair held from the last piece.
  static constexpr size_t MaxBytes(size_t aUnits) { return 3 * aUnits + 1; }

  // Writes the UTF-8 form of `aText` to `aOut` and returns the end of what
  // it wrote; a first half of a pair at the end is held.
  char* Encode(std::u16string_view aText, char* aOut);
  // The end of the text: a held first half is malformed.
  char* Finish(char* aOut);

 private:
  static constexpr char kNotUTF8 = '\xFF';

  static char* Put(char32_t aCodePoint, char* aOut);

  char16_t mHighSurrogate = 0;
};
