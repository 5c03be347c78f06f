/// @file
/// The two string kinds: UTF-16 text (nsAString) and byte strings
/// (nsACString, which may hold zero bytes), with conversion between UTF-8 and
/// UTF-16.
#pragma once

#include "nsExport.h"

#include <string>
#include <string_view>

/// UTF-16 text.
using nsAString = std::u16string;
/// UTF-16 text (the same type).
using nsString = std::u16string;
/// UTF-16 text (the same type).
using nsAutoString = std::u16string;
/// A byte string: UTF-8 or ASCII text, or bytes that may hold zeros.
using nsACString = std::string;
/// A byte string (the same type).
using nsCString = std::string;
/// A byte string (the same type).
using nsAutoCString = std::string;

/// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
NS_EXPORT void AppendUTF16toUTF8(std::u16string_view aSource, std::string& aDest);
/// UTF-8 to UTF-16. Malformed input becomes U+FFFD, one for each maximal
/// ill-formed subsequence.
NS_EXPORT void AppendUTF8toUTF16(std::string_view aSource, std::u16string& aDest);

/// UTF-16 to UTF-8, as AppendUTF16toUTF8 converts it.
inline std::string NS_ConvertUTF16toUTF8(std::u16string_view aSource) {
  std::string result;
  AppendUTF16toUTF8(aSource, result);
  return result;
}

/// UTF-8 to UTF-16, as AppendUTF8toUTF16 converts it.
inline std::u16string NS_ConvertUTF8toUTF16(std::string_view aSource) {
  std::u16string result;
  AppendUTF8toUTF16(aSource, result);
  return result;
}

/// Incremental UTF-8 decoding: a sequence cut at the end of one input is
/// completed by the next one.
class NS_EXPORT nsUTF8Decoder {
 public:
  /// A decoder that puts `aReplacement` in place of malformed input.
  explicit nsUTF8Decoder(char16_t aReplacement = 0xFFFD) : mReplacement(aReplacement) {}

  /// Decodes as much of `aSource` as forms complete characters into `aDest`
  /// (at most `aDestLength` units) and returns the number of input bytes
  /// consumed; the end of an incomplete sequence is kept internally. A
  /// character of two units is never split: decoding stops before it when
  /// only one unit is left.
  size_t Decode(const char* aSource, size_t aSourceLength, char16_t* aDest, size_t aDestLength,
                size_t* aWritten);

  /// True while part of a sequence is held from earlier input.
  bool HasPending() const { return mNeeded != 0; }

 private:
  char16_t mReplacement;
  uint32_t mCodePoint = 0;
  uint8_t mNeeded = 0;  // continuation bytes still expected
  uint8_t mLower = 0x80;
  uint8_t mUpper = 0xBF;
};
