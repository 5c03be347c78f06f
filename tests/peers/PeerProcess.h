// A program from the system's packages run for a test: started without a
// shell, awaited on its port on 127.0.0.1, and stopped (SIGTERM, then
// SIGKILL) at the latest when the object goes, so that no test leaves a
// server running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess() { Stop(); }

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // The full path of `aProgram`, found in PATH or in the folders of system
  // programs (/usr/sbin, /sbin); empty when it is not installed.
  static std::string Find(const std::string& aProgram);

  // A port on 127.0.0.1 that is free for TCP and UDP now.
  static uint16_t FreeLoopbackPort();

  // Runs `aPath` with `aArguments`, its standard output and error appended
  // to `aLogFile` (inherited when empty) and no standard input. On failure
  // gives the reason in `aError`. The program is killed if the test process
  // dies first.
  bool Start(const std::string& aPath, const std::vector<std::string>& aArguments,
             const std::string& aLogFile, std::string& aError);

  // Waits until 127.0.0.1:`aPort` accepts a TCP connection; false when the
  // program ends first or `aTimeout` passes.
  bool WaitForPort(uint16_t aPort, std::chrono::milliseconds aTimeout);

  // Whether the program still runs; an ended one is reaped.
  bool Running();

  // SIGTERM, and SIGKILL when it is still there after `aGrace`; returns
  // once the program is gone.
  void Stop(std::chrono::milliseconds aGrace = std::chrono::seconds(5));

  pid_t Pid() const { return mPid; }

 private:
  pid_t mPid = -1;
};
