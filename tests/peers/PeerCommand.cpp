#include "PeerCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {
constexpr auto kPollInterval = std::chrono::milliseconds(10);
}  // namespace

ArgumentVector::ArgumentVector(const std::string& aPath,
                               const std::vector<std::string>& aArguments) {
  mStrings.push_back(aPath);
  mStrings.insert(mStrings.end(), aArguments.begin(), aArguments.end());
  for (std::string& text : mStrings) mPointers.push_back(text.data());
  mPointers.push_back(nullptr);
}

int RunCommand(const std::string& aPath, const std::vector<std::string>& aArguments,
               const std::string& aLogFile, std::chrono::milliseconds aTimeout,
               std::string& aError) {
  ArgumentVector argv(aPath, aArguments);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!aLogFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, aLogFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, aPath.c_str(), &actions, nullptr, argv.Data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    aError = "cannot run " + aPath + ": " + std::strerror(spawned);
    return -1;
  }

  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) {
      aError = std::string("waitpid: ") + std::strerror(errno);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      aError = aPath + " took too long";
      return -1;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!WIFEXITED(status)) {
    aError = aPath + " was killed";
    return -1;
  }
  if (WEXITSTATUS(status) != 0) aError = aPath + " failed, see " + aLogFile;
  return WEXITSTATUS(status);
}
