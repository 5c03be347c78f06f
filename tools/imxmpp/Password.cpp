#include "Password.h"

#include <sys/wait.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

std::optional<std::string> FromPrompt(std::string& aWhy) {
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) {
    aWhy = "no password (use --password-file, IMXMPP_PASSWORD, a password-command or a tty)";
    return std::nullopt;
  }
  std::fputs("password: ", tty);
  std::fflush(tty);
  termios saved{};
  const bool isTerminal = tcgetattr(fileno(tty), &saved) == 0;
  if (isTerminal) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSAFLUSH, &silent);
  }
  char line[1024];
  const bool read = std::fgets(line, sizeof line, tty) != nullptr;
  if (isTerminal) tcsetattr(fileno(tty), TCSAFLUSH, &saved);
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
    return FirstLine(text.str());
  }
  if (const char* fromEnvironment = std::getenv("IMXMPP_PASSWORD")) return fromEnvironment;
  if (!aOptions.passwordCommand.empty()) return FromCommand(aOptions.passwordCommand, aWhy);
  return FromPrompt(aWhy);
}
