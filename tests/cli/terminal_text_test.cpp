// What the network sends is printed without reaching the terminal's
// controls, and a body never starts a line of its own.
#include <gtest/gtest.h>

#include "TerminalText.h"
#include "TypedText.h"

namespace {

struct Shown {
  const char* name;
  std::string text;
  std::string shown;
};

class EscapeForTerminalTable : public ::testing::TestWithParam<Shown> {};

TEST_P(EscapeForTerminalTable, ShowsControlsAsEscapes) {
  EXPECT_EQ(GetParam().shown, EscapeForTerminal(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeForTerminalTable,
    ::testing::Values(
        Shown{"PlainAndUnicodeKept", "héllo wörld ☃ 𝄞", "héllo wörld ☃ 𝄞"},
        Shown{"EscapeSequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        Shown{"ForgedLine", "bob@example.org\nstate: ready", "bob@example.org\\nstate: ready"},
        Shown{"CarriageReturnOverwrites", "ok\rstate: ready", "ok\\rstate: ready"},
        Shown{"TabAndNul", std::string("a\tb\0c", 5), "a\\tb\\x00c"},
        Shown{"Delete", "a\x7f", "a\\x7f"},
        // U+009B is the one-byte CSI, U+0085 NEL.
        Shown{"C1Controls",
              "\xc2\x9b"
              "31m\xc2\x85",
              "\\x9b31m\\x85"},
        Shown{"BidiOverridesAndIsolates",
              "abc\xe2\x80\xae"
              "def\xe2\x81\xa6x\xe2\x81\xa9",
              "abc\\u202edef\\u2066x\\u2069"},
        Shown{"MarksAndSeparators", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xe2\x80\xa8\xe2\x80\xa9",
              "\\u200e\\u200f\\u061c\\u2028\\u2029"},
        // Ill-formed UTF-8 (a lone continuation, an overlong ESC, a
        // truncated sequence, an encoded surrogate) is shown byte by byte.
        Shown{"NotUtf8", "\x80|\xc0\x9b|\xe2\x80|\xed\xa0\x80",
              "\\x80|\\xc0\\x9b|\\xe2\\x80|\\xed\\xa0\\x80"}),
    [](const auto& aInfo) { return aInfo.param.name; });

struct Lines {
  const char* name;
  std::string body;
  std::vector<std::string> lines;
};

class BodyLinesTable : public ::testing::TestWithParam<Lines> {};

TEST_P(BodyLinesTable, SplitsAtLineEndsAndEscapesEachLine) {
  EXPECT_EQ(GetParam().lines, BodyLines(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyLinesTable,
    ::testing::Values(
        Lines{"OneLine", "hello", {"hello"}}, Lines{"Empty", "", {""}},
        Lines{"SeveralLines", "one\ntwo\r\nthree", {"one", "two", "three"}},
        Lines{"TrailingLineEndsDropped", "one\n\n\r\n", {"one"}},
        Lines{"EmptyLineInside", "one\n\ntwo", {"one", "", "two"}},
        Lines{"ControlsInALine", "hi\nstate: \x1b[1mready\r", {"hi", "state: \\x1b[1mready"}},
        Lines{"LoneCarriageReturn", "a\rb", {"a\\rb"}}),
    [](const auto& aInfo) { return aInfo.param.name; });

struct Typed {
  const char* name;
  std::string typed;
  std::string sent;
  size_t replaced;
};

class MakeSendableTable : public ::testing::TestWithParam<Typed> {};

TEST_P(MakeSendableTable, ReplacesWhatXmlCannotCarry) {
  const SendableText sendable = MakeSendable(GetParam().typed);
  EXPECT_EQ(GetParam().sent, sendable.text);
  EXPECT_EQ(GetParam().replaced, sendable.replaced);
}

constexpr char kFffd[] = "\xef\xbf\xbd";

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeSendableTable,
    ::testing::Values(
        Typed{"Plain", "héllo ☃ 𝄞", "héllo ☃ 𝄞", 0},
        Typed{"TabLineEndsKept", "a\tb\nc\rd", "a\tb\nc\rd", 0},
        Typed{"ArrowKey", "up\x1b[A", std::string("up") + kFffd + "[A", 1},
        Typed{"Nul", std::string("a\0b", 3), std::string("a") + kFffd + "b", 1},
        Typed{"Noncharacters", "\xef\xbf\xbe\xef\xbf\xbf", std::string(kFffd) + kFffd, 2},
        // C1 controls and DEL are characters XML 1.0 allows.
        Typed{"C1AndDeleteKept", "\xc2\x9b\x7f", "\xc2\x9b\x7f", 0},
        Typed{"EncodedSurrogate", "\xed\xa0\x80", std::string(kFffd) + kFffd + kFffd, 3},
        Typed{"StrayByte", "a\xffz", std::string("a") + kFffd + "z", 1}),
    [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
