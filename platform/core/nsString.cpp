#include "nsString.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Copies the ASCII bytes at the start of `aBytes` (at most `aLength`) to
// `aDest` as UTF-16 units and returns how many there were. Text on the wire
// is mostly ASCII and this is the decoder's inner loop, so eight bytes are
// checked together and widened as a block.
size_t WidenAsciiPrefix(const unsigned char* aBytes, size_t aLength, char16_t* aDest) {
  constexpr size_t kBlock = sizeof(uint64_t);
  constexpr uint64_t kHighBits = 0x8080808080808080;
  size_t length = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions for
  // it: one test for the high bits, two stores of eight units.
  constexpr size_t kWide = 16;
  const __m128i zero = _mm_setzero_si128();
  for (; length + kWide <= aLength; length += kWide) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aBytes + length));
    if (_mm_movemask_epi8(bytes)) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + length), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(aDest + length + 8),
                     _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; length + kBlock <= aLength; length += kBlock) {
    // A local copy: the stores to aDest cannot change it, so the compiler
    // is free to widen the block with a few vector instructions.
    unsigned char block[kBlock];
    std::memcpy(block, aBytes + length, kBlock);
    uint64_t bits;
    std::memcpy(&bits, block, kBlock);
    if (bits & kHighBits) break;
    for (size_t k = 0; k < kBlock; ++k) aDest[length + k] = block[k];
  }
  for (; length < aLength && aBytes[length] < 0x80; ++length) aDest[length] = aBytes[length];
  return length;
}

}  // namespace

void AppendUTF16toUTF8(std::u16string_view aSource, std::string& aDest) {
  aDest.reserve(aDest.size() + aSource.size());
  const size_t length = aSource.size();
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = aSource[i];
    if (c < 0x80) {
      aDest.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      const bool paired =
          c <= 0xDBFF && i + 1 < length && aSource[i + 1] >= 0xDC00 && aSource[i + 1] <= 0xDFFF;
      if (paired) {
        c = 0x10000 + ((c - 0xD800) << 10) + (aSource[++i] - 0xDC00u);
      } else {
        c = 0xFFFD;
      }
    }
    if (c < 0x800) {
      aDest.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else if (c < 0x10000) {
      aDest.push_back(static_cast<char>(0xE0 | (c >> 12)));
      aDest.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    } else {
      aDest.push_back(static_cast<char>(0xF0 | (c >> 18)));
      aDest.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      aDest.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    aDest.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUTF8toUTF16(std::string_view aSource, std::u16string& aDest) {
  nsUTF8Decoder decoder;
  const size_t start = aDest.size();
  // Every byte gives at most one unit, and the final flush at most one more.
  aDest.resize(start + aSource.size() + 1);
  size_t written = 0;
  decoder.Decode(aSource.data(), aSource.size(), aDest.data() + start, aSource.size(), &written);
  if (decoder.HasPending()) aDest[start + written++] = 0xFFFD;
  aDest.resize(start + written);
}

// Decoding follows the Unicode "maximal subpart" practice: a malformed
// sequence is replaced by one replacement character per maximal prefix of a
// valid sequence, and the byte that broke it is looked at again.
size_t nsUTF8Decoder::Decode(const char* aSource, size_t aSourceLength, char16_t* aDest,
                             size_t aDestLength, size_t* aWritten) {
  const auto* in = reinterpret_cast<const unsigned char*>(aSource);
  size_t i = 0;
  size_t out = 0;
  while (i < aSourceLength) {
    const unsigned char byte = in[i];
    if (mNeeded == 0) {
      if (byte < 0x80) {
        const size_t run =
            WidenAsciiPrefix(in + i, std::min(aSourceLength - i, aDestLength - out), aDest + out);
        if (run == 0) break;  // the destination is full
        out += run;
        i += run;
        continue;
      }
      if (out == aDestLength) break;
      if (byte >= 0xC2 && byte <= 0xDF) {
        mNeeded = 1;
        mCodePoint = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        mNeeded = 2;
        mCodePoint = byte & 0x0F;
        mLower = byte == 0xE0 ? 0xA0 : 0x80;
        mUpper = byte == 0xED ? 0x9F : 0xBF;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        mNeeded = 3;
        mCodePoint = byte & 0x07;
        mLower = byte == 0xF0 ? 0x90 : 0x80;
        mUpper = byte == 0xF4 ? 0x8F : 0xBF;
      } else {
        aDest[out++] = mReplacement;
        ++i;
        continue;
      }
      ++i;
      continue;
    }
    if (byte < mLower || byte > mUpper) {
      // The sequence is broken; this byte starts afresh.
      if (out == aDestLength) break;
      aDest[out++] = mReplacement;
      mNeeded = 0;
      mLower = 0x80;
      mUpper = 0xBF;
      continue;
    }
    const uint32_t codePoint = (mCodePoint << 6) | (byte & 0x3F);
    if (mNeeded == 1) {
      const size_t units = codePoint >= 0x10000 ? 2 : 1;
      if (aDestLength - out < units) break;
      if (units == 2) {
        aDest[out++] = static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
        aDest[out++] = static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
      } else {
        aDest[out++] = static_cast<char16_t>(codePoint);
      }
      mNeeded = 0;
    } else {
      mCodePoint = codePoint;
      --mNeeded;
    }
    mLower = 0x80;
    mUpper = 0xBF;
    ++i;
  }
  *aWritten = out;
  return i;
}
