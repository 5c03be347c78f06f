// A program from the system's packages run to its end, as a peer's set-up
// needs it (registering a user, stopping a server): started without a
// shell, its output appended to a log file, and killed when it takes longer
// than it may.
#pragma once

#include <chrono>
#include <string>
#include <vector>

// A program's path and arguments as exec and posix_spawn take them: a
// null-terminated array of pointers into strings it holds.
class ArgumentVector {
 public:
  ArgumentVector(const std::string& aPath, const std::vector<std::string>& aArguments);
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char** Data() { return mPointers.data(); }

 private:
  std::vector<std::string> mStrings;
  std::vector<char*> mPointers;
};

// The program's exit status, or -1 with the reason in `aError` when it
// could not run, was killed by a signal or ran out of time.
int RunCommand(const std::string& aPath, const std::vector<std::string>& aArguments,
               const std::string& aLogFile, std::chrono::milliseconds aTimeout,
               std::string& aError);
