// One accepted connection of a test server on its own event loop: its bytes
// in the clear, or over TLS once the server's side of a handshake has run.
// It stays where it was made (a coroutine's frame, the heap): the TLS
// stream refers to its socket.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <memory>
#include <string>
#include <vector>

#include "TestCertificates.h"

// A server's TLS context that presents `aIdentity`.
std::unique_ptr<asio::ssl::context> ServerTlsContext(const ServerIdentity& aIdentity);

class ServerConnection {
 public:
  explicit ServerConnection(asio::ip::tcp::socket aSocket) : mSocket(std::move(aSocket)) {}
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  asio::ip::tcp::socket& Socket() { return mSocket; }
  bool Tls() const { return mTls != nullptr; }

  // The server's side of a TLS handshake with `aContext`, which must
  // outlive the connection; every byte after it is encrypted.
  asio::awaitable<void> StartTls(asio::ssl::context& aContext, asio::error_code& aError);
  // The server name the client's TLS hello carried; empty without one.
  std::string ServerName();
  // Whatever has come, as much as the buffer holds; the bytes are at
  // Received().
  asio::awaitable<size_t> ReadSome(asio::error_code& aError);
  const char* Received() const { return mBuffer.data(); }
  asio::awaitable<void> Write(const std::string& aBytes, asio::error_code& aError);
  // Ends the sending side: close_notify under TLS (done once the client's
  // own close_notify, or its end, has come), a TCP shutdown otherwise.
  asio::awaitable<void> EndSending(asio::error_code& aError);

 private:
  asio::ip::tcp::socket mSocket;
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket&>> mTls;
  // On the heap: the connection may live in a coroutine's frame.
  std::vector<char> mBuffer = std::vector<char>(16384);
};
