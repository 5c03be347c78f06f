#include "Password.h"

#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::optional<std::string> FromCommand(const std::string& aCommand, std::string& aWhy) {
  std::FILE* output = popen(aCommand.c_str(), "r");
  if (!output) {
    aWhy = "the password-command could not be started";
    return std::nullopt;
  }
  std::string text;
  char buffer[512];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, output)) > 0) text.append(buffer, got);
  const int status = pclose(output);
  if (status != 0) {
    aWhy = "the password-command failed (exit status " +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status) + ")";
    return std::nullopt;
  }
  return FirstLine(text);
}

// The terminal's mode while the prompt has turned its echo off, for the
// signal handlers below; the descriptor is -1 while no prompt is up.
volatile sig_atomic_t gPromptFd = -1;
termios gEchoMode{};
termios gSilentMode{};

// The signals that end a program from the terminal or from outside.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Ends the program as the signal asked, with the echo back on: a shell
// shows nothing typed after a program that left it off.
void EndWithEcho(int aSignal) {
  if (const int fd = gPromptFd; fd >= 0) {
    tcsetattr(fd, TCSANOW, &gEchoMode);
    [[maybe_unused]] const ssize_t written = write(fd, "\n", 1);
  }
  signal(aSignal, SIG_DFL);
  // Delivered, with its default action, as soon as this handler returns.
  raise(aSignal);
}

// The handler below, to be put back once the program goes on.
struct sigaction gStopAction {};

// Ctrl-Z: the echo is back on while the program is stopped and off again
// when it goes on. The stop is the signal's own, which the system drops
// for a program no shell could resume (one that leads its own session).
void StopWithEcho(int) {
  const int savedErrno = errno;
  const int fd = gPromptFd;
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gEchoMode);
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &gStopAction, nullptr);
  if (fd >= 0) tcsetattr(fd, TCSANOW, &gSilentMode);
  errno = savedErrno;
}

// The signals the prompt handles, for blocking them while it lets go.
sigset_t PromptSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTSTP);
  for (const int ending : kEndingSignals) sigaddset(&signals, ending);
  return signals;
}

// Turns the echo of `aFd` off for its lifetime, and keeps it from staying
// off when a signal ends or stops the program in the meantime.
class EchoOff {
 public:
  explicit EchoOff(int aFd) {
    if (tcgetattr(aFd, &gEchoMode) != 0) return;
    gSilentMode = gEchoMode;
    gSilentMode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    gPromptFd = aFd;
    Handle(SIGTSTP, StopWithEcho, mSaved[0]);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      Handle(kEndingSignals[i], EndWithEcho, mSaved[i + 1]);
    }
    tcsetattr(aFd, TCSAFLUSH, &gSilentMode);
  }
  ~EchoOff() {
    const int fd = gPromptFd;
    if (fd < 0) return;
    // A stop in between would leave the echo off for good.
    const sigset_t signals = PromptSignals();
    sigset_t before;
    sigprocmask(SIG_BLOCK, &signals, &before);
    tcsetattr(fd, TCSAFLUSH, &gEchoMode);
    gPromptFd = -1;
    sigaction(SIGTSTP, &mSaved[0], nullptr);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], &mSaved[i + 1], nullptr);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  static void Handle(int aSignal, void (*aHandler)(int), struct sigaction& aSaved) {
    sigaction(aSignal, nullptr, &aSaved);
    // A signal the program was started to ignore (nohup) stays ignored.
    if (aSaved.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = aHandler;
    sigemptyset(&action.sa_mask);
    // The read of the password goes on after a stop.
    action.sa_flags = SA_RESTART;
    if (aHandler == StopWithEcho) gStopAction = action;
    sigaction(aSignal, &action, nullptr);
  }

  struct sigaction mSaved[1 + std::size(kEndingSignals)]{};
};

std::optional<std::string> FromPrompt(std::string& aWhy) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) {
    aWhy = "no password (use --password-file, IMXMPP_PASSWORD, a password-command or a tty)";
    return std::nullopt;
  }
  char line[1024];
  bool read = false;
  {
    // Silent before the prompt shows, so that nothing typed at once is seen.
    const EchoOff silent(fileno(tty));
    std::fputs("password: ", tty);
    std::fflush(tty);
    read = std::fgets(line, sizeof line, tty) != nullptr;
  }
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!read) {
    aWhy = "no password typed";
    return std::nullopt;
  }
  return FirstLine(line);
}

}  // namespace

std::string FirstLine(std::string_view aText) {
  std::string_view line = aText.substr(0, aText.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::optional<std::string> ReadPassword(const Options& aOptions, std::string& aWhy) {
  if (aOptions.anonymous) return std::string();
  if (!aOptions.passwordFile.empty()) {
    std::ifstream file(aOptions.passwordFile, std::ios::binary);
    if (!file) {
      aWhy = "cannot read the password file " + aOptions.passwordFile;
      return std::nullopt;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string password = FirstLine(text.str());
    if (password.empty()) {
      aWhy = "the password file " + aOptions.passwordFile + " has nothing on its first line";
      return std::nullopt;
    }
    return password;
  }
  if (const char* fromEnvironment = std::getenv("IMXMPP_PASSWORD")) return fromEnvironment;
  if (!aOptions.passwordCommand.empty()) return FromCommand(aOptions.passwordCommand, aWhy);
  return FromPrompt(aWhy);
}
