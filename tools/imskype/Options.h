// The command line of imskype.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct Options {
  // Sent once Skype has attached; imskype exits after its reply. Without
  // it, every line of standard input is a command.
  std::optional<std::string> command;
  // How long to wait for Skype to answer the discovery, and for the reply
  // to a command.
  std::chrono::milliseconds wait{5000};
  // The module to load; by default imservice.dll beside imskype.exe.
  std::string module;
};

// Reads the arguments; on a mistake prints why and the usage to stderr and
// returns nothing. --help prints the usage to stdout and returns nothing
// with `aHelp` set.
std::optional<Options> ParseOptions(int aArgc, char** aArgv, bool& aHelp);
