#include "nsExpatInput.h"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies the ASCII units at the start of `aText` (at most `aLength`) to
// `aOut` as bytes and returns how many there were. Markup and most text are
// ASCII, so eight units are checked together and narrowed as a block.
size_t NarrowAsciiPrefix(const char16_t* aText, size_t aLength, char* aOut) {
  constexpr size_t kBlock = 8;
  constexpr uint64_t kNonAsciiBits = 0xFF80FF80FF80FF80;
  size_t length = 0;
#if defined(__SSE2__)
  // Sixteen units at a time where the processor has the instructions for
  // it: one test for anything above 0x7F, one packed store.
  constexpr size_t kWide = 16;
  const __m128i nonAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  for (; length + kWide <= aLength; length += kWide) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aText + length));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aText + length + 8));
    const __m128i outside = _mm_and_si128(_mm_or_si128(low, high), nonAscii);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(outside, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aOut + length), _mm_packus_epi16(low, high));
  }
#endif
  for (; length + kBlock <= aLength; length += kBlock) {
    // A local copy: the stores to aOut cannot change it, so the compiler is
    // free to narrow the block with a few vector instructions.
    char16_t block[kBlock];
    std::memcpy(block, aText + length, sizeof block);
    uint64_t halves[2];
    std::memcpy(halves, block, sizeof block);
    if ((halves[0] | halves[1]) & kNonAsciiBits) break;
    for (size_t k = 0; k < kBlock; ++k) aOut[length + k] = static_cast<char>(block[k]);
  }
  for (; length < aLength && aText[length] < 0x80; ++length) {
    aOut[length] = static_cast<char>(aText[length]);
  }
  return length;
}

bool IsHighSurrogate(char16_t aUnit) { return aUnit >= 0xD800 && aUnit <= 0xDBFF; }
bool IsLowSurrogate(char16_t aUnit) { return aUnit >= 0xDC00 && aUnit <= 0xDFFF; }

}  // namespace

char* nsExpatInput::Encode(std::u16string_view aText, char* aOut) {
  char* const begin = aOut;
  size_t i = 0;
  while (i < aText.size()) {
    const char16_t unit = aText[i];
    if (unit < 0x80 && !mHighSurrogate) {
      const size_t run = NarrowAsciiPrefix(aText.data() + i, aText.size() - i, aOut);
      aOut += run;
      i += run;
      continue;
    }
    ++i;
    if (mHighSurrogate) {
      const char16_t high = std::exchange(mHighSurrogate, 0);
      if (IsLowSurrogate(unit)) {
        aOut = Put(0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00), aOut);
        continue;
      }
      *aOut++ = kNotUTF8;
    }
    if (IsHighSurrogate(unit)) {
      mHighSurrogate = unit;
    } else if (IsLowSurrogate(unit)) {
      *aOut++ = kNotUTF8;
    } else {
      aOut = Put(unit, aOut);
    }
  }
  // NUL is ASCII to the loop above; it is rare enough to be mended after.
  for (char* nul = begin; (nul = static_cast<char*>(std::memchr(nul, 0, aOut - nul)));) {
    *nul++ = kNotUTF8;
  }
  return aOut;
}

char* nsExpatInput::Finish(char* aOut) {
  if (std::exchange(mHighSurrogate, 0)) *aOut++ = kNotUTF8;
  return aOut;
}

char* nsExpatInput::Put(char32_t aCodePoint, char* aOut) {
  if (aCodePoint < 0x80) {
    *aOut++ = static_cast<char>(aCodePoint);
  } else if (aCodePoint < 0x800) {
    *aOut++ = static_cast<char>(0xC0 | (aCodePoint >> 6));
    *aOut++ = static_cast<char>(0x80 | (aCodePoint & 0x3F));
  } else if (aCodePoint < 0x10000) {
    *aOut++ = static_cast<char>(0xE0 | (aCodePoint >> 12));
    *aOut++ = static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F));
    *aOut++ = static_cast<char>(0x80 | (aCodePoint & 0x3F));
  } else {
    *aOut++ = static_cast<char>(0xF0 | (aCodePoint >> 18));
    *aOut++ = static_cast<char>(0x80 | ((aCodePoint >> 12) & 0x3F));
    *aOut++ = static_cast<char>(0x80 | ((aCodePoint >> 6) & 0x3F));
    *aOut++ = static_cast<char>(0x80 | (aCodePoint & 0x3F));
  }
  return aOut;
}
