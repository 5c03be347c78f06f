// A server's words as a person sees them: one line of valid UTF-8, cut to
// a length, whatever bytes the server sent.
#include <gtest/gtest.h>

#include <string>

#include "text/imReadableText.h"

namespace {

struct ReadableCase {
  const char* name;
  std::string bytes;
  size_t limit;
  std::string shown;
};

void PrintTo(const ReadableCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class ReadableUTF8 : public ::testing::TestWithParam<ReadableCase> {};

TEST_P(ReadableUTF8, ShowsOneLineOfValidUtf8) {
  EXPECT_EQ(GetParam().shown, imReadableUTF8(GetParam().bytes, GetParam().limit));
}

const std::string kA199(199, 'a');

std::string Repeat(std::string_view aText, int aTimes) {
  std::string text;
  while (aTimes-- > 0) text += aText;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    , ReadableUTF8,
    ::testing::Values(
        ReadableCase{"Plain", "invalid-proof", 200, "invalid-proof"},
        ReadableCase{"NonAsciiKept", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", 200,
                     "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80"},
        ReadableCase{"C0AndDel", "a\r\nb\x1b[2J\x7F", 200, "a  b [2J "},
        // NEL (U+0085), the line separator, the paragraph separator.
        ReadableCase{"C1AndSeparators", "a\xC2\x85z\xE2\x80\xA8z\xE2\x80\xA9", 200, "a z z "},
        ReadableCase{"StrayByte", "bad\xFFtext", 200, "bad\xEF\xBF\xBDtext"},
        ReadableCase{"EncodedSurrogate", "x\xED\xA0\x80y", 200,
                     "x\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDy"},
        ReadableCase{"TruncatedAtTheEnd", "ok\xE2\x82", 200, "ok\xEF\xBF\xBD"},
        // Cut at 200 bytes, this was half of the "é".
        ReadableCase{"CutAfterAWholeCharacter", kA199 + "\xC3\xA9tail", 200, kA199 + "\xC3\xA9"},
        // U+1F600 would take units 200 and 201: it goes whole.
        ReadableCase{"CutBeforeASurrogatePair", kA199 + "\xF0\x9F\x98\x80", 200, kA199},
        // Only 4 bytes a unit are decoded: 8 bytes here, two whole "€" and a
        // third cut, which must not show as U+FFFD.
        ReadableCase{"CutThroughTheDecodedBytes", Repeat("\xE2\x82\xAC", 5), 2,
                     Repeat("\xE2\x82\xAC", 2)},
        ReadableCase{"Empty", "", 200, ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
