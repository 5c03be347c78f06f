// A TCP server on a loopback address and a free port that plays one script
// per connection it accepts, in order, with the same steps as on Linux. On
// Windows the script host (tests/windows/script_host.py) plays it on the
// Linux side of the shared loopback, with OpenSSL's TLS, and this object
// is its control connection: what went differently from the script comes
// back for the test to check.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ServerScript.h"
#include "TestCertificates.h"

class ScriptedServer : public ServerScript, public ScriptReport {
 public:
  ScriptedServer(const std::string& aAddress, std::vector<Script> aScripts,
                 std::chrono::milliseconds aScriptTimeout = std::chrono::seconds(10));
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return mPort; }

 private:
  void Listen();

  uintptr_t mControl;
  uint16_t mPort = 0;
  std::string mReceived;
  std::thread mThread;
};
