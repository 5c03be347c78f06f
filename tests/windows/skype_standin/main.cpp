// skype_standin: a Skype desktop client's window-message API in a process
// of its own, for the cross-process tests (not shipped).
#include "StandIn.h"

int main(int aArgc, char** aArgv) {
  std::optional<StandInOptions> options = ParseStandInOptions(aArgc, aArgv);
  if (!options) return 2;
  return RunStandIn(*options);
}
