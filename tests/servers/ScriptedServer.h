// A TCP server on a loopback address and a free port that plays one script
// per connection it accepts, in order: expect bytes, send bytes, start TLS,
// close. It runs on its own thread with its own event loop, so the test's
// main thread is free to run the client; what went differently from the
// script is kept for the test to check.
#pragma once

#include <asio.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ServerScript.h"
#include "TestCertificates.h"

class ScriptedServer : public ServerScript, public ScriptReport {
 public:
  // Listens on `aAddress` ("127.0.0.1" or "::1"); the n-th connection plays
  // the n-th script. Every script must be done within `aScriptTimeout`.
  ScriptedServer(const std::string& aAddress, std::vector<Script> aScripts,
                 std::chrono::milliseconds aScriptTimeout = std::chrono::seconds(10));
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return mPort; }

 private:
  struct Connection;

  asio::awaitable<void> Serve();
  asio::awaitable<void> Play(std::shared_ptr<Connection> aConnection, size_t aIndex);
  asio::awaitable<bool> PlayStep(Connection& aConnection, const Step& aStep, std::string& aWhy);

  asio::io_context mIo;
  asio::ip::tcp::acceptor mAcceptor;
  const std::vector<Script> mScripts;
  const std::chrono::milliseconds mScriptTimeout;
  uint16_t mPort = 0;
  std::thread mThread;
};
