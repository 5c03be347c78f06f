// The command line of the Skype stand-in.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct StandInOptions {
  // The attach status that follows "pending authorisation" for every
  // client that asks: 0 (success), 2 (refused) or 3 (not available).
  long answer = 0;
  // Texts sent to every client right after it has attached.
  std::vector<std::string> notifications;
  // The command on which Skype goes away: its window is destroyed and the
  // program ends, without a reply.
  std::string vanishOn;
  // Announces at start that the API has become available, as Skype does
  // when it starts while clients wait.
  bool announce = false;
  // Acts as a stranger instead: answers no discovery, but sends this text
  // to the first client it hears of, once that client has had a second to
  // attach to the real Skype, and prints the client's answer.
  std::optional<std::string> stranger;
};

// Reads the arguments; prints why to stderr and returns nothing on a
// mistake.
std::optional<StandInOptions> ParseStandInOptions(int aArgc, char** aArgv);
