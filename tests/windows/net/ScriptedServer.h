// A TCP server on a loopback address and a free port that plays one script
// per connection it accepts, in order, with the same steps as on Linux. On
// Windows the script host (tests/windows/script_host.py) plays it on the
// Linux side of the shared loopback, with OpenSSL's TLS, and this object
// is its control connection: what went differently from the script comes
// back for the test to check.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestCertificates.h"

class ScriptedServer {
 public:
  struct Step {
    enum class Kind { Expect, Send, Trickle, StartTls, Close, Reset, ExpectEnd, IgnoreUntilEnd };
    Kind kind;
    std::string bytes;
    const ServerIdentity* identity = nullptr;
  };
  using Script = std::vector<Step>;

  static Step Expect(std::string aBytes) { return {Step::Kind::Expect, std::move(aBytes)}; }
  static Step Send(std::string aBytes) { return {Step::Kind::Send, std::move(aBytes)}; }
  static Step Trickle(std::string aBytes) { return {Step::Kind::Trickle, std::move(aBytes)}; }
  static Step StartTls(const ServerIdentity& aIdentity) {
    return {Step::Kind::StartTls, {}, &aIdentity};
  }
  static Step Close() { return {Step::Kind::Close, {}}; }
  static Step Reset() { return {Step::Kind::Reset, {}}; }
  static Step ExpectEnd() { return {Step::Kind::ExpectEnd, {}}; }
  static Step IgnoreUntilEnd() { return {Step::Kind::IgnoreUntilEnd, {}}; }

  ScriptedServer(const std::string& aAddress, std::vector<Script> aScripts,
                 std::chrono::milliseconds aScriptTimeout = std::chrono::seconds(10));
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return mPort; }
  bool Done() const { return mDone; }
  int Accepted() const { return mAccepted; }
  std::vector<std::string> Failures() const;
  // For each TLS handshake, what the client offered: "sni=NAME alpn=A,B"
  // (empty where it offered nothing). The server chooses "xmpp-client"
  // when it is offered.
  std::vector<std::string> TlsHellos() const;

 private:
  void Listen();
  void Fail(std::string aWhy);

  uintptr_t mControl;
  uint16_t mPort = 0;
  std::atomic<bool> mDone{false};
  std::atomic<int> mAccepted{0};
  mutable std::mutex mLock;
  std::vector<std::string> mFailures;
  std::vector<std::string> mTlsHellos;
  std::string mReceived;
  std::thread mThread;
};
