// The user's side: what is typed (edited in place when stdin and stdout
// are a terminal, read line by line otherwise) and the lines printed,
// which appear above the line being typed and leave it intact. Colours
// only on a terminal, and never when NO_COLOR is set.
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "LineEditor.h"

class Terminal {
 public:
  enum class Style { kPlain, kDim, kName, kWarning, kError };

  Terminal();
  // Gives the terminal back as it was.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Starts reading standard input on a thread of its own; the handlers
  // hear, on the main thread, each line typed, the end of input, and
  // Ctrl-C typed on the line being edited.
  void StartInput(std::function<void(const std::string&)> aOnLine, std::function<void()> aOnEnd,
                  std::function<void()> aOnInterrupt);
  // What stands before the line being typed, such as "bob@example.org> ".
  void SetPrompt(std::string aPrompt);

  // Prints one line (without its line end) on standard output or on
  // standard error. The text must be safe for the terminal already
  // (EscapeForTerminal); `aStyle` colours it where colours are wanted.
  void Out(std::string_view aLine, Style aStyle = Style::kPlain);
  void Err(std::string_view aLine, Style aStyle = Style::kError);
  // `aText` in `aStyle`, for a part of a line.
  std::string Paint(std::string_view aText, Style aStyle) const;

 private:
  struct Input;
  void Write(int aFd, std::string_view aLine, Style aStyle);
  void Redraw();
  void Take(const std::string& aBytes);
  void TakeEnd();

  // Colours on standard output, and on standard error.
  bool mColour = false;
  bool mErrColour = false;
  bool mEditing = false;
  bool mRaw = false;
  termios mRawMode{};
  std::string mPrompt;
  LineEditor mEditor;
  // What came without its line end yet, when stdin is not a terminal.
  std::string mPartial;
  std::function<void(const std::string&)> mOnLine;
  std::function<void()> mOnEnd;
  std::function<void()> mOnInterrupt;
  std::shared_ptr<Input> mInput;
};
