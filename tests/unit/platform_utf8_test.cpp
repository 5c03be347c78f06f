#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsString.h"

namespace {

// The UTF-16 form of one scalar value.
std::u16string Units(char32_t aCodePoint) {
  if (aCodePoint < 0x10000) return std::u16string(1, static_cast<char16_t>(aCodePoint));
  const char32_t offset = aCodePoint - 0x10000;
  return {static_cast<char16_t>(0xD800 + (offset >> 10)),
          static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

// Decodes the bytes as two inputs cut at `aSplit`, then ends the input the
// way a stream's end does: a sequence still open is one replacement.
std::u16string DecodeInTwo(std::string_view aBytes, size_t aSplit) {
  nsUTF8Decoder decoder;
  std::u16string result(aBytes.size() + 1, u'\0');
  size_t total = 0;
  for (std::string_view part : {aBytes.substr(0, aSplit), aBytes.substr(aSplit)}) {
    size_t written = 0;
    const size_t consumed = decoder.Decode(part.data(), part.size(), result.data() + total,
                                           result.size() - total, &written);
    EXPECT_EQ(part.size(), consumed);
    total += written;
  }
  if (decoder.HasPending()) result[total++] = 0xFFFD;
  result.resize(total);
  return result;
}

TEST(Utf8, EncodesTheBoundariesOfEachLength) {
  const struct {
    char32_t codePoint;
    std::string bytes;
  } cases[] = {
      {0x0000, std::string(1, '\0')}, {0x007F, "\x7F"},
      {0x0080, "\xC2\x80"},           {0x07FF, "\xDF\xBF"},
      {0x0800, "\xE0\xA0\x80"},       {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},       {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},       {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.codePoint));
    EXPECT_EQ(c.bytes, NS_ConvertUTF16toUTF8(Units(c.codePoint)));
    EXPECT_EQ(Units(c.codePoint), NS_ConvertUTF8toUTF16(c.bytes));
  }
}

TEST(Utf8, EveryScalarValueRoundTrips) {
  std::u16string all;
  size_t expectedBytes = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    all += Units(c);
    expectedBytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  const std::string utf8 = NS_ConvertUTF16toUTF8(all);
  EXPECT_EQ(expectedBytes, utf8.size());
  EXPECT_TRUE(NS_ConvertUTF8toUTF16(utf8) == all);
}

TEST(Utf8, EverySplitOfEveryMultiByteCharacterDecodesAsOne) {
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::u16string units = Units(c);
    const std::string bytes = NS_ConvertUTF16toUTF8(units);
    for (size_t split = 1; split < bytes.size(); ++split) {
      if (DecodeInTwo(bytes, split) != units) {
        ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << " split at " << split;
        return;
      }
    }
  }
}

// Each maximal ill-formed subsequence becomes one U+FFFD.
const struct {
  const char* what;
  std::string bytes;
  std::u16string text;
} kMalformed[] = {
    {"overlong two bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
    {"overlong two bytes, highest", "\xC1\xBF", u"\uFFFD\uFFFD"},
    {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong three bytes, highest", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"overlong four bytes, highest", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"high surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
    {"low surrogate", "\xED\xBF\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"surrogate pair as two characters", "\xED\xA0\xBD\xED\xB8\x80",
     u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"lead byte F5", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"five-byte form", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"bytes FE and FF", "\xFE\xFF", u"\uFFFD\uFFFD"},
    {"lone continuation bytes",
     "a\x80\xBF"
     "b",
     u"a\uFFFD\uFFFDb"},
    {"truncated two bytes",
     "\xC3"
     "a",
     u"\uFFFDa"},
    {"truncated three bytes",
     "\xE2\x82"
     "a",
     u"\uFFFDa"},
    {"truncated four bytes",
     "\xF0\x9F\x98"
     "a",
     u"\uFFFDa"},
    {"truncated at the end", "a\xF0\x9F\x98", u"a\uFFFD"},
    {"truncated before another lead byte", "\xE2\x82\xE2\x82\xAC", u"\uFFFD\u20AC"},
    {"the Unicode standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
};

TEST(Utf8, MalformedInputBecomesOneReplacementPerMaximalSubpart) {
  for (const auto& c : kMalformed) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(NS_ConvertUTF8toUTF16(c.bytes) == c.text);
    for (size_t split = 0; split <= c.bytes.size(); ++split) {
      SCOPED_TRACE(split);
      EXPECT_TRUE(DecodeInTwo(c.bytes, split) == c.text);
    }
  }
}

TEST(Utf8, DecoderUsesItsOwnReplacement) {
  nsUTF8Decoder decoder(u'?');
  const std::string bytes =
      "a\xFF"
      "b\xE2\x82";
  char16_t out[8];
  size_t written = 0;
  EXPECT_EQ(bytes.size(), decoder.Decode(bytes.data(), bytes.size(), out, 8, &written));
  EXPECT_EQ(u"a?b", std::u16string(out, written));
  EXPECT_TRUE(decoder.HasPending());
}

TEST(Utf8, UnpairedSurrogatesBecomeReplacements) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDFFF", "\xEF\xBF\xBD"},
      {u"a\xD83D"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {u"\xD83D\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {u"\xD83D\xDE00\xDE00", "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.bytes, NS_ConvertUTF16toUTF8(c.text));
  }
}

TEST(Utf8, ConversionsAppend) {
  std::u16string text = u"x";
  AppendUTF8toUTF16("\xC3\xA9", text);
  EXPECT_TRUE(text == u"x\u00E9");
  std::string bytes = "x";
  AppendUTF16toUTF8(u"\u00E9", bytes);
  EXPECT_EQ("x\xC3\xA9", bytes);
}

// A character of two units is never split: with one unit of room left the
// decoder stops before it and delivers it whole on the next call.
TEST(Utf8, OneUnitLeftBeforeASurrogatePair) {
  const std::string bytes =
      "a\xF0\x9F\x98\x80"
      "b";
  nsUTF8Decoder decoder;
  char16_t out[2];
  size_t written = 0;
  const size_t consumed = decoder.Decode(bytes.data(), bytes.size(), out, 2, &written);
  ASSERT_EQ(1u, written);
  EXPECT_EQ(u'a', out[0]);
  std::u16string rest(4, u'\0');
  size_t restWritten = 0;
  EXPECT_EQ(bytes.size() - consumed,
            decoder.Decode(bytes.data() + consumed, bytes.size() - consumed, rest.data(),
                           rest.size(), &restWritten));
  rest.resize(restWritten);
  EXPECT_TRUE(rest == u"\U0001F600b");
}

// ASCII is decoded sixteen or eight bytes at a time. Runs of every length
// up to past two of the widest blocks and one of each, next to other
// characters, with the room running out anywhere, must come out as they
// would one byte at a time.
TEST(Utf8, AsciiRunsOfEveryLengthAndRoom) {
  for (size_t run = 0; run <= 40; ++run) {
    SCOPED_TRACE(run);
    std::string ascii;
    for (size_t i = 0; i < run; ++i) ascii += static_cast<char>('a' + i % 26);
    const std::string bytes = ascii + "\xC3\xA9" + ascii + "\xFF" + ascii;
    const std::u16string units(ascii.begin(), ascii.end());
    const std::u16string text = units + u"\u00E9" + units + u"\uFFFD" + units;
    EXPECT_TRUE(NS_ConvertUTF8toUTF16(bytes) == text);
    for (size_t room = 0; room <= text.size(); ++room) {
      SCOPED_TRACE(room);
      nsUTF8Decoder decoder;
      std::u16string out(text.size(), u'\0');
      size_t written = 0;
      const size_t consumed =
          decoder.Decode(bytes.data(), bytes.size(), out.data(), room, &written);
      EXPECT_EQ(room, written);
      size_t rest = 0;
      decoder.Decode(bytes.data() + consumed, bytes.size() - consumed, out.data() + written,
                     out.size() - written, &rest);
      EXPECT_TRUE(out == text);
    }
  }
}

TEST(Utf8, FullDestinationStopsBeforeTheNextCharacter) {
  const std::string bytes = "ab\xC3\xA9";
  for (size_t room = 0; room < 3; ++room) {
    SCOPED_TRACE(room);
    nsUTF8Decoder decoder;
    char16_t out[3];
    size_t written = 0;
    const size_t consumed = decoder.Decode(bytes.data(), bytes.size(), out, room, &written);
    EXPECT_EQ(room, written);
    EXPECT_EQ(room, consumed);
    EXPECT_FALSE(decoder.HasPending());
  }
}

}  // namespace
