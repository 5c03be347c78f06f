#include "Options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: imskype [--command TEXT] [--wait SECONDS] [--module PATH]\n"
    "Attaches to the Skype desktop client and prints every state and every text\n"
    "Skype sends. Each line typed is sent to Skype as a command; lines typed\n"
    "before Skype has attached wait until it has.\n"
    "  --command TEXT   send TEXT once attached and exit after its reply\n"
    "  --wait SECONDS   how long Skype may take to answer the discovery, and\n"
    "                   to reply to a command (default 5)\n"
    "  --module PATH    the imservice module to load (default: imservice.dll\n"
    "                   beside imskype.exe)\n"
    "Exit code 0 on success, 1 when Skype does not answer, refuses or does not\n"
    "reply, 2 on a usage mistake.\n";

std::optional<Options> Mistake(const char* aWhat, std::string_view aArgument) {
  std::fprintf(stderr, "imskype: %s: %.*s\n%s", aWhat, static_cast<int>(aArgument.size()),
               aArgument.data(), kUsage);
  return std::nullopt;
}

// A positive number of seconds, fractions allowed, no more than a day.
bool ParseSeconds(const char* aText, std::chrono::milliseconds& aWait) {
  char* end = nullptr;
  const double seconds = std::strtod(aText, &end);
  if (end == aText || *end || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) {
    return false;
  }
  aWait = std::chrono::milliseconds(static_cast<long long>(std::ceil(seconds * 1000)));
  return true;
}

}  // namespace

std::optional<Options> ParseOptions(int aArgc, char** aArgv, bool& aHelp) {
  aHelp = false;
  Options options;
  for (int i = 1; i < aArgc; ++i) {
    const std::string_view argument = aArgv[i];
    if (argument == "--help") {
      std::fputs(kUsage, stdout);
      aHelp = true;
      return std::nullopt;
    }
    const bool takesValue =
        argument == "--command" || argument == "--wait" || argument == "--module";
    if (!takesValue) return Mistake("unknown option", argument);
    if (i + 1 == aArgc) return Mistake("missing value for", argument);
    const char* value = aArgv[++i];
    if (argument == "--command") {
      if (!*value) return Mistake("empty command for", argument);
      options.command = value;
    } else if (argument == "--wait") {
      if (!ParseSeconds(value, options.wait)) return Mistake("not a number of seconds", value);
    } else {
      options.module = value;
    }
  }
  return options;
}
