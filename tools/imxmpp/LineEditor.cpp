#include "LineEditor.h"

#include <algorithm>

#include "TerminalText.h"
#include "Utf8.h"

namespace {
constexpr unsigned char kEscape = 0x1B;

constexpr unsigned char Control(char aKey) { return static_cast<unsigned char>(aKey & 0x1F); }

bool IsContinuation(char aByte) { return (static_cast<unsigned char>(aByte) & 0xC0) == 0x80; }

// The columns a character takes on a terminal: none for a combining mark
// or a zero-width character, two for the wide East Asian characters and
// emoji, one otherwise. An approximation of wcwidth() that needs no
// locale.
size_t Width(char32_t aCodePoint) {
  if ((aCodePoint >= 0x0300 && aCodePoint <= 0x036F) || aCodePoint == 0x200B ||
      aCodePoint == 0x200D || (aCodePoint >= 0xFE00 && aCodePoint <= 0xFE0F)) {
    return 0;
  }
  const bool wide = (aCodePoint >= 0x1100 && aCodePoint <= 0x115F) ||
                    (aCodePoint >= 0x2E80 && aCodePoint <= 0xA4CF && aCodePoint != 0x303F) ||
                    (aCodePoint >= 0xAC00 && aCodePoint <= 0xD7A3) ||
                    (aCodePoint >= 0xF900 && aCodePoint <= 0xFAFF) ||
                    (aCodePoint >= 0xFE30 && aCodePoint <= 0xFE4F) ||
                    (aCodePoint >= 0xFF00 && aCodePoint <= 0xFF60) ||
                    (aCodePoint >= 0xFFE0 && aCodePoint <= 0xFFE6) ||
                    (aCodePoint >= 0x1F300 && aCodePoint <= 0x1F64F) ||
                    (aCodePoint >= 0x1F900 && aCodePoint <= 0x1F9FF) ||
                    (aCodePoint >= 0x20000 && aCodePoint <= 0x3FFFD);
  return wide ? 2 : 1;
}

// How many columns `aText` (well-formed UTF-8, as the editor keeps it)
// takes.
size_t Columns(std::string_view aText) {
  size_t columns = 0;
  for (size_t at = 0; at < aText.size();) {
    const CodePoint next = DecodeAt(aText, at);
    columns += Width(next.value);
    at += next.length;
  }
  return columns;
}

// The byte offset of the first character of `aText` that starts at or
// after column `aColumn`.
size_t OffsetOfColumn(std::string_view aText, size_t aColumn) {
  size_t at = 0;
  for (size_t column = 0; at < aText.size() && column < aColumn;) {
    const CodePoint next = DecodeAt(aText, at);
    column += Width(next.value);
    at += next.length;
  }
  return at;
}

// The byte offset of the end of the characters of `aText` that fit in
// `aColumns` columns.
size_t OffsetWithin(std::string_view aText, size_t aColumns) {
  size_t at = 0;
  for (size_t column = 0; at < aText.size();) {
    const CodePoint next = DecodeAt(aText, at);
    if (column + Width(next.value) > aColumns) break;
    column += Width(next.value);
    at += next.length;
  }
  return at;
}

// Whether `aSequence` (starting with ESC) is complete: ESC and one byte,
// ESC O and one byte, or ESC [ parameters and a final byte.
bool SequenceComplete(std::string_view aSequence) {
  if (aSequence.size() < 2) return false;
  if (aSequence[1] == 'O') return aSequence.size() >= 3;
  if (aSequence[1] != '[') return true;
  if (aSequence.size() < 3) return false;
  const unsigned char last = static_cast<unsigned char>(aSequence.back());
  return last >= 0x40 && last <= 0x7E;
}
}  // namespace

std::vector<LineEditor::Result> LineEditor::Feed(std::string_view aBytes) {
  std::vector<Result> results;
  for (char c : aBytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (!mPending.empty() && static_cast<unsigned char>(mPending[0]) == kEscape) {
      mPending += c;
      // A sequence too long to be a key is dropped rather than kept.
      if (SequenceComplete(mPending) || mPending.size() > 16) {
        Sequence(mPending);
        mPending.clear();
      }
      continue;
    }
    if (!mPending.empty()) {
      // The rest of a character.
      if (!IsContinuation(c)) {
        mPending.clear();
      } else {
        mPending += c;
        if (mPending.size() == SequenceLength(static_cast<unsigned char>(mPending[0]))) {
          // C1 controls and the bidirectional controls are not text
          // either: they would reorder or garble the line as drawn.
          const char32_t value = DecodeAt(mPending, 0).value;
          if (value != CodePoint::kNotUtf8 && !ControlsTheTerminal(value)) Insert(mPending);
          mPending.clear();
        }
        continue;
      }
    }
    if (byte == kEscape || byte >= 0x80) {
      if (byte == kEscape || SequenceLength(byte) > 1) mPending = c;
      continue;
    }
    Key(byte, results);
  }
  return results;
}

void LineEditor::Key(unsigned char aByte, std::vector<Result>& aResults) {
  if (aByte >= 0x20 && aByte != 0x7F) {
    Insert(std::string(1, static_cast<char>(aByte)));
    return;
  }
  switch (aByte) {
    case '\r':
    case '\n': {
      std::string line = std::move(mText);
      mText.clear();
      mCursor = 0;
      mDraft.clear();
      if (!line.empty() && (mHistory.empty() || mHistory.back() != line)) mHistory.push_back(line);
      mHistoryAt = mHistory.size();
      aResults.push_back({Event::kLine, std::move(line)});
      break;
    }
    case '\t':
      Insert(" ");
      break;
    case 0x7F:
    case Control('H'):
      DeleteBefore();
      break;
    case Control('D'):
      if (mText.empty()) {
        aResults.push_back({Event::kEnd, {}});
      } else {
        DeleteAt();
      }
      break;
    case Control('C'):
      aResults.push_back({Event::kInterrupt, {}});
      break;
    case Control('Z'):
      aResults.push_back({Event::kSuspend, {}});
      break;
    case Control('A'):
      mCursor = 0;
      break;
    case Control('E'):
      mCursor = mText.size();
      break;
    case Control('B'):
      Left();
      break;
    case Control('F'):
      Right();
      break;
    case Control('K'):
      mText.erase(mCursor);
      break;
    case Control('U'):
      mText.erase(0, mCursor);
      mCursor = 0;
      break;
    case Control('W'):
      WordBack();
      break;
    case Control('P'):
      HistoryStep(-1);
      break;
    case Control('N'):
      HistoryStep(1);
      break;
    default:
      // Other controls do nothing: they are not text.
      break;
  }
}

void LineEditor::Sequence(std::string_view aSequence) {
  const std::string_view key = aSequence.substr(1);
  if (key == "[A" || key == "OA") {
    HistoryStep(-1);
  } else if (key == "[B" || key == "OB") {
    HistoryStep(1);
  } else if (key == "[C" || key == "OC") {
    Right();
  } else if (key == "[D" || key == "OD") {
    Left();
  } else if (key == "[H" || key == "OH" || key == "[1~" || key == "[7~") {
    mCursor = 0;
  } else if (key == "[F" || key == "OF" || key == "[4~" || key == "[8~") {
    mCursor = mText.size();
  } else if (key == "[3~") {
    DeleteAt();
  } else if (key == "b") {
    WordBack();
  }
  // Any other key (function keys, Alt with a letter) does nothing.
}

void LineEditor::Insert(std::string_view aText) {
  mText.insert(mCursor, aText);
  mCursor += aText.size();
}

void LineEditor::Left() {
  while (mCursor > 0) {
    --mCursor;
    if (!IsContinuation(mText[mCursor])) break;
  }
}

void LineEditor::Right() {
  if (mCursor < mText.size()) ++mCursor;
  while (mCursor < mText.size() && IsContinuation(mText[mCursor])) ++mCursor;
}

void LineEditor::DeleteBefore() {
  const size_t end = mCursor;
  Left();
  mText.erase(mCursor, end - mCursor);
}

void LineEditor::DeleteAt() {
  const size_t start = mCursor;
  Right();
  mText.erase(start, mCursor - start);
  mCursor = start;
}

void LineEditor::WordBack() {
  const size_t end = mCursor;
  while (mCursor > 0 && mText[mCursor - 1] == ' ') --mCursor;
  while (mCursor > 0 && mText[mCursor - 1] != ' ') --mCursor;
  mText.erase(mCursor, end - mCursor);
}

void LineEditor::HistoryStep(int aDirection) {
  if (aDirection < 0 && mHistoryAt == 0) return;
  if (aDirection > 0 && mHistoryAt >= mHistory.size()) return;
  if (mHistoryAt == mHistory.size()) mDraft = mText;
  mHistoryAt += aDirection;
  mText = mHistoryAt == mHistory.size() ? mDraft : mHistory[mHistoryAt];
  mCursor = mText.size();
}

std::string LineEditor::Render(std::string_view aPrompt, size_t aWidth) const {
  const size_t promptColumns = Columns(aPrompt);
  // The last column stays free, so that the terminal never wraps.
  const size_t room = aWidth > promptColumns + 11 ? aWidth - promptColumns - 1 : 10;
  const size_t cursorColumn = Columns(std::string_view(mText).substr(0, mCursor));
  const size_t firstColumn = cursorColumn < room ? 0 : cursorColumn - room + 1;
  const size_t start = OffsetOfColumn(mText, firstColumn);
  const size_t end = start + OffsetWithin(std::string_view(mText).substr(start), room);
  std::string drawn = "\r";
  drawn.append(aPrompt);
  drawn.append(mText, start, end - start);
  drawn += "\x1b[K";
  const size_t back =
      Columns(std::string_view(mText).substr(mCursor, end - std::min(end, mCursor)));
  if (mCursor < end && back > 0) drawn += "\x1b[" + std::to_string(back) + "D";
  return drawn;
}
