// The server side of the end-to-end benchmarks: an XMPP server stand-in on
// 127.0.0.1 and a free port, on a thread of its own with its own event
// loop, that serves any number of connections at once. Each connection
// (optionally TLS from the first byte) waits for the client's stream
// header, answers with the server's stream root and whatever follows it,
// and then either ends the connection itself or waits for the client to
// end it. With `login`, the root is followed by a PLAIN login that takes
// any password, the stream restart, bind and session before the rest is
// sent, as any client library does them.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "TestCertificates.h"

class LoopbackXmppServer {
 public:
  struct Options {
    // TLS from the first byte with this identity; null: plain TCP.
    const ServerIdentity* tls = nullptr;
    // Sent right after the stream root, or after the session's result
    // with `login`.
    std::string afterRoot;
    // SASL PLAIN, restart, bind and session first.
    bool login = false;
    // End the connection once everything is sent, instead of waiting for
    // the client to end it.
    bool endAfterSending = false;
  };

  // The address a login binds.
  static constexpr const char* kBoundJid = "alice@example.test/desk";
  // The stream root every connection answers with.
  static constexpr const char* kServerRoot =
      "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
      "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' "
      "version='1.0'>";

  explicit LoopbackXmppServer(Options aOptions);
  ~LoopbackXmppServer();
  LoopbackXmppServer(const LoopbackXmppServer&) = delete;
  LoopbackXmppServer& operator=(const LoopbackXmppServer&) = delete;

  uint16_t Port() const { return mPort; }
  // Connections accepted so far, and those of them still open.
  int Accepted() const { return mAccepted; }
  int Open() const { return mOpen; }
  // Connections that did not go as described above (a failed handshake, a
  // client that ended before its header).
  int Failed() const { return mFailed; }

 private:
  asio::awaitable<void> Accept();
  asio::awaitable<void> Serve(asio::ip::tcp::socket aSocket);

  const Options mOptions;
  // The root and what follows it, made once: building megabytes for each
  // connection would delay its first byte.
  const std::string mAnswer;
  asio::io_context mIo;
  asio::ip::tcp::acceptor mAcceptor;
  std::unique_ptr<asio::ssl::context> mTlsContext;
  uint16_t mPort = 0;
  std::atomic<int> mAccepted{0};
  std::atomic<int> mOpen{0};
  std::atomic<int> mFailed{0};
  std::thread mThread;
};
