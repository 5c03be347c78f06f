// Whatever bytes come in, what reaches the terminal holds no character that
// controls it: arbitrary input through the escaping, and arbitrary keys
// through the line editor.
#include <gtest/gtest.h>

#include <random>

#include "LineEditor.h"
#include "TerminalText.h"
#include "Utf8.h"

namespace {

// The first character of `aShown` that controls a terminal, or none.
std::optional<char32_t> FirstControl(std::string_view aShown) {
  for (size_t at = 0; at < aShown.size();) {
    const CodePoint next = DecodeAt(aShown, at);
    const char32_t c = next.value;
    if (c == CodePoint::kNotUtf8 || c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C ||
        c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
      return c;
    }
    at += next.length;
  }
  return std::nullopt;
}

// Random bytes, mostly from the interesting ranges: controls, ESC and the
// lead and continuation bytes of C1 and bidi characters.
std::string RandomBytes(std::mt19937& aRandom) {
  static const std::string kPieces[] = {
      "\x1b", "[",  "\xc2", "\x9b", "\x85", "\xe2\x80\xae", "\xe2", "\x80",         "\x81", "\xa6",
      "\n",   "\r", "\x7f", "a",    "\xd8", "\x9c",         "\x00", "\xed\xa0\x80", "\x03", "\x04"};
  std::uniform_int_distribution<size_t> length(0, 40);
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes;
  for (size_t i = length(aRandom); i > 0; --i) {
    if (i % 3 == 0) {
      bytes += static_cast<char>(byte(aRandom));
    } else {
      bytes += kPieces[piece(aRandom)];
    }
  }
  return bytes;
}

TEST(TerminalSafety, EscapedTextNeverHoldsAControl) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string bytes = RandomBytes(random);
    const std::string shown = EscapeForTerminal(bytes);
    ASSERT_EQ(std::nullopt, FirstControl(shown)) << testing::PrintToString(bytes);
    for (const std::string& line : BodyLines(bytes)) {
      ASSERT_EQ(std::nullopt, FirstControl(line)) << testing::PrintToString(bytes);
    }
  }
}

TEST(TerminalSafety, EditedLineNeverHoldsAControl) {
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    LineEditor editor;
    for (int keys = 0; keys < 20; ++keys) {
      for (const LineEditor::Result& result : editor.Feed(RandomBytes(random))) {
        ASSERT_EQ(std::nullopt, FirstControl(result.line)) << testing::PrintToString(result.line);
      }
      ASSERT_EQ(std::nullopt, FirstControl(editor.Text())) << testing::PrintToString(editor.Text());
      ASSERT_LE(editor.Cursor(), editor.Text().size());
      ASSERT_NE(CodePoint::kNotUtf8, editor.Cursor() < editor.Text().size()
                                         ? DecodeAt(editor.Text(), editor.Cursor()).value
                                         : 0);
    }
  }
}

}  // namespace
