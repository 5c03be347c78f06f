// The line editor: keys as a terminal sends them, what they leave typed,
// and how the line is drawn.
#include <gtest/gtest.h>

#include "LineEditor.h"

namespace {

using Event = LineEditor::Event;
using Results = std::vector<LineEditor::Result>;

struct Keys {
  const char* name;
  std::vector<std::string> pieces;  // fed one after another
  std::string text;                 // left typed
  size_t cursor;
  Results results;
};

class LineEditorKeys : public ::testing::TestWithParam<Keys> {};

TEST_P(LineEditorKeys, EditTheLine) {
  LineEditor editor;
  Results results;
  for (const std::string& piece : GetParam().pieces) {
    for (LineEditor::Result& result : editor.Feed(piece)) results.push_back(std::move(result));
  }
  EXPECT_EQ(GetParam().results, results);
  EXPECT_EQ(GetParam().text, editor.Text());
  EXPECT_EQ(GetParam().cursor, editor.Cursor());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorKeys,
    ::testing::Values(
        Keys{"Typing", {"half a li"}, "half a li", 9, {}},
        Keys{"EnterGivesTheLine", {"hello\r", "next"}, "next", 4, {{Event::kLine, "hello"}}},
        Keys{"LineFeedIsEnterToo", {"a\nb\n"}, "", 0, {{Event::kLine, "a"}, {Event::kLine, "b"}}},
        Keys{"Backspace", {"abc\x7f\x08"}, "a", 1, {}},
        Keys{"LeftThenInsert", {"ac\x1b[Db"}, "abc", 2, {}},
        Keys{"HomeEndBothForms", {"bc\x1b[Ha\x1b[F!", "\x01\x1bOF?"}, "abc!?", 5, {}},
        Keys{"DeleteAtCursor", {"abc\x01\x1b[3~"}, "bc", 0, {}},
        Keys{"KillToEndAndToStart", {"hello world\x02\x02\x02\x0b", "\x02\x15"}, "o", 0, {}},
        Keys{"WordBack", {"send it now\x17"}, "send it ", 8, {}},
        // A key's bytes split across reads.
        Keys{"SequenceInPieces", {"ab\x1b", "[", "D", "X"}, "aXb", 2, {}},
        Keys{"CharacterInPieces", {"\xe2", "\x98", "\x83!"}, "\xe2\x98\x83!", 4, {}},
        Keys{"LeftOverAMultibyteCharacter", {"a\xc3\xa9\x1b[D\x1b[Dz"}, "za\xc3\xa9", 1, {}},
        Keys{"BackspaceRemovesTheWholeCharacter", {"a\xf0\x9d\x84\x9e\x7f"}, "a", 1, {}},
        // Keys that are not text never become text.
        Keys{"UnknownSequencesIgnored", {"a\x1b[15~\x1b[1;5Cb\x1bOP"}, "ab", 2, {}},
        Keys{"ControlsIgnored",
             {"a\x07\x16\x1c"
              "b"},
             "ab",
             2,
             {}},
        Keys{"C1NotInserted",
             {"a\xc2\x9b"
              "b"},
             "ab",
             2,
             {}},
        Keys{"BrokenUtf8Dropped", {"a\xc3(b"}, "a(b", 3, {}},
        Keys{"TabIsASpace", {"a\tb"}, "a b", 3, {}},
        Keys{"CtrlDOnEmptyLineEnds", {"\x04"}, "", 0, {{Event::kEnd, ""}}},
        Keys{"CtrlDDeletesOtherwise", {"ab\x01\x04"}, "b", 0, {}},
        Keys{"CtrlC", {"abc\x03"}, "abc", 3, {{Event::kInterrupt, ""}}},
        Keys{"CtrlZ",
             {"ab\x1a"
              "c"},
             "abc",
             3,
             {{Event::kSuspend, ""}}}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST(LineEditorHistory, UpAndDownBrowseAndKeepTheDraft) {
  LineEditor editor;
  editor.Feed("first\rsecond\rsecond\r\rdraft");
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), editor.History());
  editor.Feed("\x1b[A");
  EXPECT_EQ("second", editor.Text());
  editor.Feed("\x1b[A\x1b[A");
  EXPECT_EQ("first", editor.Text());
  EXPECT_EQ(5u, editor.Cursor());
  editor.Feed("\x1b[B");
  EXPECT_EQ("second", editor.Text());
  editor.Feed("\x1b[B\x1b[B");
  EXPECT_EQ("draft", editor.Text());
  // An entry taken from the history and changed is a new line.
  const Results results = editor.Feed("\x10\x10!\r");
  EXPECT_EQ((Results{{Event::kLine, "first!"}}), results);
  EXPECT_EQ((std::vector<std::string>{"first", "second", "first!"}), editor.History());
}

struct Drawn {
  const char* name;
  std::string keys;
  size_t width;
  std::string drawn;
};

class LineEditorRender : public ::testing::TestWithParam<Drawn> {};

TEST_P(LineEditorRender, DrawsTheLineAroundTheCursor) {
  LineEditor editor;
  editor.Feed(GetParam().keys);
  EXPECT_EQ(GetParam().drawn, editor.Render("> ", GetParam().width));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineEditorRender,
    ::testing::Values(Drawn{"Empty", "", 80, "\r> \x1b[K"},
                      Drawn{"CursorAtEnd", "hello", 80, "\r> hello\x1b[K"},
                      Drawn{"CursorInside", "h\xc3\xa9llo\x1b[D\x1b[D", 80,
                            "\r> h\xc3\xa9llo\x1b[K\x1b[2D"},
                      // 20 columns: the prompt, 17 for the text and the cursor, the last
                      // column free.
                      Drawn{"LongLineShowsItsEnd", "abcdefghijklmnopqrstuvwxyz", 20,
                            "\r> klmnopqrstuvwxyz\x1b[K"},
                      // Wide characters take two columns, combining marks none.
                      Drawn{"WideCharactersCounted",
                            "\xe4\xbd\xa0\xe5\xa5\xbd"
                            "e\xcc\x81\x1b[D\x1b[D\x1b[D",
                            80,
                            "\r> \xe4\xbd\xa0\xe5\xa5\xbd"
                            "e\xcc\x81\x1b[K\x1b[3D"},
                      Drawn{"WideCharacterNeverHalfShown", "abcdefghijklmnop\xe4\xbd\xa0xyz\x01",
                            20, "\r> abcdefghijklmnop\x1b[K\x1b[16D"},
                      Drawn{"LongLineAtItsStart", "abcdefghijklmnopqrstuvwxyz\x01", 20,
                            "\r> abcdefghijklmnopq\x1b[K\x1b[17D"}),
    [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
