// A program from the system's packages run to its end, as a peer's set-up
// needs it (registering a user, stopping a server): started without a
// shell, its output appended to a log file, and killed when it takes longer
// than it may.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// The program's exit status, or -1 with the reason in `aError` when it
// could not run, was killed by a signal or ran out of time.
int RunCommand(const std::string& aPath, const std::vector<std::string>& aArguments,
               const std::string& aLogFile, std::chrono::milliseconds aTimeout,
               std::string& aError);
