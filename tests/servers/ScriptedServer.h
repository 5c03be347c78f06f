// A TCP server on a loopback address and a free port that plays one script
// per connection it accepts, in order: expect bytes, send bytes, start TLS,
// close. It runs on its own thread with its own event loop, so the test's
// main thread is free to run the client; what went differently from the
// script is kept for the test to check.
#pragma once

#include <asio.hpp>
#include <atomic>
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

  // Exactly these bytes must come next.
  static Step Expect(std::string aBytes) { return {Step::Kind::Expect, std::move(aBytes)}; }
  static Step Send(std::string aBytes) { return {Step::Kind::Send, std::move(aBytes)}; }
  // One byte at a time, a millisecond apart, as a slow link delivers them.
  static Step Trickle(std::string aBytes) { return {Step::Kind::Trickle, std::move(aBytes)}; }
  // The server's side of a TLS handshake, presenting `aIdentity`.
  static Step StartTls(const ServerIdentity& aIdentity) {
    return {Step::Kind::StartTls, {}, &aIdentity};
  }
  // A clean close (with close_notify under TLS).
  static Step Close() { return {Step::Kind::Close, {}}; }
  // An abortive close: the client sees a reset.
  static Step Reset() { return {Step::Kind::Reset, {}}; }
  // The client ends the connection without sending anything more.
  static Step ExpectEnd() { return {Step::Kind::ExpectEnd, {}}; }
  // Whatever the client sends is ignored until it ends the connection.
  static Step IgnoreUntilEnd() { return {Step::Kind::IgnoreUntilEnd, {}}; }

  // Listens on `aAddress` ("127.0.0.1" or "::1"); the n-th connection plays
  // the n-th script. Every script must be done within `aScriptTimeout`.
  ScriptedServer(const std::string& aAddress, std::vector<Script> aScripts,
                 std::chrono::milliseconds aScriptTimeout = std::chrono::seconds(10));
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t Port() const { return mPort; }
  // Every script has been played out, or given up on.
  bool Done() const { return mDone; }
  int Accepted() const { return mAccepted; }
  // What went differently from the scripts, one line each.
  std::vector<std::string> Failures() const;
  // For each TLS handshake, what the client offered: "sni=NAME alpn=A,B"
  // (empty where it offered nothing). The server chooses "xmpp-client"
  // when it is offered.
  std::vector<std::string> TlsHellos() const;

 private:
  struct Connection;

  asio::awaitable<void> Serve();
  asio::awaitable<void> Play(std::shared_ptr<Connection> aConnection, size_t aIndex);
  asio::awaitable<bool> PlayStep(Connection& aConnection, const Step& aStep, std::string& aWhy);
  void Fail(std::string aWhy);

  asio::io_context mIo;
  asio::ip::tcp::acceptor mAcceptor;
  const std::vector<Script> mScripts;
  const std::chrono::milliseconds mScriptTimeout;
  uint16_t mPort = 0;
  std::atomic<bool> mDone{false};
  std::atomic<int> mAccepted{0};
  mutable std::mutex mLock;
  std::vector<std::string> mFailures;
  std::vector<std::string> mTlsHellos;
  std::thread mThread;
};
