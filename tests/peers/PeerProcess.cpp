#include "PeerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "PeerCommand.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);

bool IsExecutable(const std::string& aPath) {
  struct stat info {};
  return stat(aPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(aPath.c_str(), X_OK) == 0;
}

sockaddr_in Loopback(uint16_t aPort) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(aPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds a socket of `aType` to 127.0.0.1:`aPort` (0: any free port) and
// gives its port, or 0 when that fails. The socket is closed again.
uint16_t BindLoopback(int aType, uint16_t aPort) {
  const int socket = ::socket(AF_INET, aType | SOCK_CLOEXEC, 0);
  if (socket < 0) return 0;
  sockaddr_in address = Loopback(aPort);
  socklen_t length = sizeof address;
  uint16_t bound = 0;
  if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    bound = ntohs(address.sin_port);
  }
  close(socket);
  return bound;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void RunChild(const char* aPath, char* const* aArguments, const char* aLogFile,
                           pid_t aParent, int aReport) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != aParent) _exit(127);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const int input = open("/dev/null", O_RDONLY);
  if (input >= 0) dup2(input, STDIN_FILENO);
  if (aLogFile) {
    const int log = open(aLogFile, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
  }
  execv(aPath, aArguments);
  const int error = errno;
  ssize_t ignored = write(aReport, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

std::string PeerProcess::Find(const std::string& aProgram) {
  if (aProgram.find('/') != std::string::npos) return IsExecutable(aProgram) ? aProgram : "";
  const char* path = std::getenv("PATH");
  std::istringstream folders(std::string(path ? path : "") + ":/usr/sbin:/sbin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + aProgram;
    if (IsExecutable(candidate)) return candidate;
  }
  return "";
}

uint16_t PeerProcess::FreeLoopbackPort() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint16_t port = BindLoopback(SOCK_STREAM, 0);
    if (port != 0 && BindLoopback(SOCK_DGRAM, port) == port) return port;
  }
  return 0;
}

bool PeerProcess::Start(const std::string& aPath, const std::vector<std::string>& aArguments,
                        const std::string& aLogFile, std::string& aError) {
  Stop();
  // Everything the child needs is made before the fork.
  ArgumentVector argv(aPath, aArguments);

  // The child reports a failed exec through this pipe; a successful exec
  // closes it.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    aError = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    aError = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    RunChild(aPath.c_str(), argv.Data(), aLogFile.empty() ? nullptr : aLogFile.c_str(), parent,
             report[1]);
  }
  close(report[1]);
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  if (got > 0) {
    waitpid(child, nullptr, 0);
    aError = "cannot run " + aPath + ": " + std::strerror(error);
    return false;
  }
  mPid = child;
  return true;
}

bool PeerProcess::WaitForPort(uint16_t aPort, std::chrono::milliseconds aTimeout) {
  const auto deadline = std::chrono::steady_clock::now() + aTimeout;
  while (Running()) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return false;
    const sockaddr_in address = Loopback(aPort);
    const bool accepted =
        connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(socket);
    if (accepted) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

bool PeerProcess::Running() {
  if (mPid <= 0) return false;
  if (waitpid(mPid, nullptr, WNOHANG) == 0) return true;
  mPid = -1;
  return false;
}

void PeerProcess::Stop(std::chrono::milliseconds aGrace) {
  if (!Running()) return;
  kill(mPid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + aGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(mPid, nullptr, WNOHANG) == mPid) {
      mPid = -1;
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  kill(mPid, SIGKILL);
  waitpid(mPid, nullptr, 0);
  mPid = -1;
}
