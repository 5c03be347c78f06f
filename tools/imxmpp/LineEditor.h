// The line being typed, edited in the terminal's raw mode: the keys of a
// shell's line editor, and the history of the lines entered. It knows
// nothing of the terminal itself: it takes the bytes the keyboard sends
// and says how to draw the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class LineEditor {
 public:
  // What a key completed.
  enum class Event {
    kLine,       // Enter: `line` holds what was typed
    kEnd,        // Ctrl-D on an empty line
    kInterrupt,  // Ctrl-C
    kSuspend,    // Ctrl-Z
  };
  struct Result {
    Event event;
    std::string line;
    bool operator==(const Result&) const = default;
  };

  // Takes keys as the terminal sends them (a key's bytes may come in
  // pieces); returns what they completed, in order.
  std::vector<Result> Feed(std::string_view aBytes);

  // The text typed so far and the cursor's place in it (a byte offset at
  // the start of a character).
  const std::string& Text() const { return mText; }
  size_t Cursor() const { return mCursor; }
  const std::vector<std::string>& History() const { return mHistory; }

  // What redraws the line on a terminal `aWidth` columns wide: back to
  // the first column, the prompt, as much of the text as fits around the
  // cursor, the rest of the row cleared, the cursor put in its place. The
  // prompt must be printable text; each character is counted one column.
  std::string Render(std::string_view aPrompt, size_t aWidth) const;

 private:
  void Key(unsigned char aByte, std::vector<Result>& aResults);
  void Sequence(std::string_view aSequence);
  void Insert(std::string_view aText);
  void DeleteBefore();
  void DeleteAt();
  void Left();
  void Right();
  void WordBack();
  void HistoryStep(int aDirection);

  std::string mText;
  size_t mCursor = 0;
  std::vector<std::string> mHistory;
  // While the history is browsed: which entry shows (History().size() is
  // the line being typed, kept in mDraft).
  size_t mHistoryAt = 0;
  std::string mDraft;
  // Bytes of an escape sequence or a character not complete yet.
  std::string mPending;
};
