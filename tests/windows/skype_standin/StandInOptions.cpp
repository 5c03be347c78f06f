#include "StandInOptions.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: skype_standin [--answer success|refused|notavailable] [--notify TEXT]...\n"
    "                     [--vanish-on COMMAND] [--announce] [--stranger TEXT]\n";

std::optional<StandInOptions> Mistake(std::string_view aArgument) {
  std::fprintf(stderr, "skype_standin: cannot use %.*s\n%s", static_cast<int>(aArgument.size()),
               aArgument.data(), kUsage);
  return std::nullopt;
}

}  // namespace

std::optional<StandInOptions> ParseStandInOptions(int aArgc, char** aArgv) {
  StandInOptions options;
  for (int i = 1; i < aArgc; ++i) {
    const std::string_view argument = aArgv[i];
    if (argument == "--announce") {
      options.announce = true;
      continue;
    }
    if (i + 1 == aArgc) return Mistake(argument);
    const std::string value = aArgv[++i];
    if (argument == "--answer") {
      if (value == "success") {
        options.answer = 0;
      } else if (value == "refused") {
        options.answer = 2;
      } else if (value == "notavailable") {
        options.answer = 3;
      } else {
        return Mistake(value);
      }
    } else if (argument == "--notify") {
      options.notifications.push_back(value);
    } else if (argument == "--vanish-on") {
      options.vanishOn = value;
    } else if (argument == "--stranger") {
      options.stranger = value;
    } else {
      return Mistake(argument);
    }
  }
  return options;
}
