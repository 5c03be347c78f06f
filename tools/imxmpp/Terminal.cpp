#include "Terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>
#include <thread>
#include <utility>

#include "nsIThread.h"

namespace {

constexpr size_t kDefaultWidth = 80;

termios gSavedMode{};

void RestoreMode() { tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedMode); }

size_t Width() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultWidth;
}

bool WantsColour(int aFd) {
  const char* noColor = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return isatty(aFd) && !(noColor && *noColor) && !(term && std::string_view(term) == "dumb");
}

void WriteAll(int aFd, std::string_view aBytes) {
  while (!aBytes.empty()) {
    const ssize_t written = write(aFd, aBytes.data(), aBytes.size());
    if (written <= 0) return;
    aBytes.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

// Shared with the reading thread, which may outlive the terminal: once
// the terminal is gone, what it reads is dropped.
struct Terminal::Input {
  Terminal* terminal;
  nsCOMPtr<nsIThread> mainThread;
};

Terminal::Terminal() : mColour(WantsColour(STDOUT_FILENO)), mErrColour(WantsColour(STDERR_FILENO)) {
  mEditing = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

Terminal::~Terminal() {
  if (mInput) mInput->terminal = nullptr;
  if (mRaw) {
    WriteAll(STDOUT_FILENO, "\r\x1b[K");
    RestoreMode();
  }
}

void Terminal::StartInput(std::function<void(const std::string&)> aOnLine,
                          std::function<void()> aOnEnd, std::function<void()> aOnInterrupt) {
  mOnLine = std::move(aOnLine);
  mOnEnd = std::move(aOnEnd);
  mOnInterrupt = std::move(aOnInterrupt);
  if (mEditing && tcgetattr(STDIN_FILENO, &gSavedMode) == 0) {
    termios& raw = mRawMode;
    raw = gSavedMode;
    // Keys one by one, not echoed, Ctrl-C and Ctrl-D as keys; output is
    // still translated ("\n" starts a new row).
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    mRaw = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    if (mRaw) std::atexit(RestoreMode);
  }
  mEditing = mRaw;
  mInput = std::make_shared<Input>();
  mInput->terminal = this;
  NS_GetMainThread(getter_AddRefs(mInput->mainThread));
  std::thread([input = mInput] {
    char buffer[4096];
    while (true) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      const bool end = got <= 0;
      std::string bytes = end ? std::string() : std::string(buffer, static_cast<size_t>(got));
      input->mainThread->Dispatch(NS_NewRunnableFunction([input, end, bytes = std::move(bytes)] {
                                    if (!input->terminal) return;
                                    if (end) {
                                      input->terminal->TakeEnd();
                                    } else {
                                      input->terminal->Take(bytes);
                                    }
                                  }),
                                  nsIEventTarget::DISPATCH_NORMAL);
      if (end) return;
    }
  }).detach();
  Redraw();
}

void Terminal::Take(const std::string& aBytes) {
  if (!mEditing) {
    mPartial += aBytes;
    size_t end;
    while ((end = mPartial.find('\n')) != std::string::npos) {
      std::string line = mPartial.substr(0, end);
      mPartial.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (mOnLine) mOnLine(line);
    }
    return;
  }
  for (LineEditor::Result& result : mEditor.Feed(aBytes)) {
    if (result.event == LineEditor::Event::kSuspend) {
      // As the shell's job control would, with the terminal as it was
      // while stopped.
      WriteAll(STDOUT_FILENO, "\r\x1b[K");
      RestoreMode();
      raise(SIGTSTP);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &mRawMode);
      continue;
    }
    // The line typed stays on the screen, whole, and the next starts
    // below it.
    WriteAll(STDOUT_FILENO, "\r" + Paint(mPrompt, Style::kName) + result.line + "\x1b[K\r\n");
    switch (result.event) {
      case LineEditor::Event::kLine:
        if (mOnLine) mOnLine(result.line);
        break;
      case LineEditor::Event::kEnd:
        if (mOnEnd) mOnEnd();
        break;
      case LineEditor::Event::kInterrupt:
      case LineEditor::Event::kSuspend:
        if (mOnInterrupt) mOnInterrupt();
        break;
    }
  }
  Redraw();
}

void Terminal::TakeEnd() {
  if (!mPartial.empty() && mOnLine) mOnLine(std::exchange(mPartial, {}));
  if (mOnEnd) mOnEnd();
}

void Terminal::SetPrompt(std::string aPrompt) {
  mPrompt = std::move(aPrompt);
  Redraw();
}

void Terminal::Redraw() {
  if (!mRaw) return;
  // The editor draws "\r", the prompt and the line; the prompt is then
  // painted.
  std::string drawn = mEditor.Render(mPrompt, Width());
  drawn.replace(1, mPrompt.size(), Paint(mPrompt, Style::kName));
  WriteAll(STDOUT_FILENO, drawn);
}

std::string Terminal::Paint(std::string_view aText, Style aStyle) const {
  if (!mColour || aStyle == Style::kPlain || aText.empty()) return std::string(aText);
  const char* start = aStyle == Style::kDim       ? "\x1b[2m"
                      : aStyle == Style::kName    ? "\x1b[1;36m"
                      : aStyle == Style::kWarning ? "\x1b[33m"
                                                  : "\x1b[1;31m";
  return start + std::string(aText) + "\x1b[0m";
}

void Terminal::Out(std::string_view aLine, Style aStyle) { Write(STDOUT_FILENO, aLine, aStyle); }

void Terminal::Err(std::string_view aLine, Style aStyle) { Write(STDERR_FILENO, aLine, aStyle); }

void Terminal::Write(int aFd, std::string_view aLine, Style aStyle) {
  std::string text = mRaw ? "\r\x1b[K" : "";
  text += aFd == STDERR_FILENO && !mErrColour ? std::string(aLine) : Paint(aLine, aStyle);
  text += '\n';
  WriteAll(aFd, text);
  Redraw();
}
