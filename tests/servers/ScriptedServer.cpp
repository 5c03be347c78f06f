#include "ScriptedServer.h"

#include <algorithm>
#include <asio/ssl.hpp>
#include <memory>

#include "ServerConnection.h"

namespace {
using asio::redirect_error;
using asio::use_awaitable;

// A peer that closes cleanly under TLS ends with close_notify (eof) or,
// when it just closes the TCP connection, with a truncated stream.
bool IsEnd(const asio::error_code& aError) {
  return aError == asio::error::eof || aError == asio::ssl::error::stream_truncated ||
         aError == asio::error::connection_reset;
}

constexpr unsigned char kChosenAlpn[] = "xmpp-client";

// Keeps the protocols the client offers (in the connection's `alpn`) and
// chooses "xmpp-client" among them.
int SelectAlpn(SSL*, const unsigned char** aOut, unsigned char* aOutLength,
               const unsigned char* aIn, unsigned int aInLength, void* aArg) {
  auto& offered = *static_cast<std::string*>(aArg);
  int verdict = SSL_TLSEXT_ERR_NOACK;
  for (unsigned int at = 0; at < aInLength;) {
    const unsigned int length = aIn[at];
    const std::string name(reinterpret_cast<const char*>(aIn + at + 1),
                           std::min(length, aInLength - at - 1));
    offered += (offered.empty() ? "" : ",") + name;
    if (name == reinterpret_cast<const char*>(kChosenAlpn)) {
      *aOut = aIn + at + 1;
      *aOutLength = static_cast<unsigned char>(length);
      verdict = SSL_TLSEXT_ERR_OK;
    }
    at += length + 1;
  }
  return verdict;
}

std::string Printable(const std::string& aBytes) {
  constexpr size_t kShown = 200;
  std::string shown = aBytes.substr(0, kShown);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '.';
  }
  return "\"" + shown + (aBytes.size() > kShown ? "\"..." : "\"");
}
}  // namespace

struct ScriptedServer::Connection {
  explicit Connection(asio::ip::tcp::socket aSocket)
      : stream(std::move(aSocket)), watchdog(stream.Socket().get_executor()) {}

  asio::awaitable<size_t> ReadSome(asio::error_code& aError) { return stream.ReadSome(aError); }
  asio::awaitable<void> Write(const std::string& aBytes, asio::error_code& aError) {
    return stream.Write(aBytes, aError);
  }

  // The TLS context of the StartTls step, which the stream uses from then
  // on.
  std::unique_ptr<asio::ssl::context> tlsContext;
  ServerConnection stream;
  asio::steady_timer watchdog;
  // The ALPN protocols the client offered.
  std::string alpn;
  // Received and not yet matched by an Expect.
  std::string pending;
  bool finished = false;
};

ScriptedServer::ScriptedServer(const std::string& aAddress, std::vector<Script> aScripts,
                               std::chrono::milliseconds aScriptTimeout)
    : mAcceptor(mIo), mScripts(std::move(aScripts)), mScriptTimeout(aScriptTimeout) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(aAddress), 0);
  mAcceptor.open(endpoint.protocol());
  mAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  mAcceptor.bind(endpoint);
  mAcceptor.listen();
  mPort = mAcceptor.local_endpoint().port();
  asio::co_spawn(mIo, Serve(), asio::detached);
  mThread = std::thread([this] { mIo.run(); });
}

ScriptedServer::~ScriptedServer() {
  mIo.stop();
  mThread.join();
}

asio::awaitable<void> ScriptedServer::Serve() {
  for (size_t index = 0; index < mScripts.size(); ++index) {
    asio::ip::tcp::socket socket(mIo);
    asio::error_code error;
    co_await mAcceptor.async_accept(socket, redirect_error(use_awaitable, error));
    if (error) {
      Fail("accept: " + error.message());
      break;
    }
    ++mAccepted;
    socket.set_option(asio::ip::tcp::no_delay(true), error);
    co_await Play(std::make_shared<Connection>(std::move(socket)), index);
  }
  mDone = true;
}

asio::awaitable<void> ScriptedServer::Play(std::shared_ptr<Connection> aConnection, size_t aIndex) {
  const Script& script = mScripts[aIndex];
  aConnection->watchdog.expires_after(mScriptTimeout);
  aConnection->watchdog.async_wait([this, aConnection, aIndex](const asio::error_code& aError) {
    if (aError || aConnection->finished) return;
    Fail("connection " + std::to_string(aIndex) + ": script timed out");
    asio::error_code ignored;
    aConnection->stream.Socket().close(ignored);
  });
  for (size_t step = 0; step < script.size(); ++step) {
    std::string why;
    if (!co_await PlayStep(*aConnection, script[step], why)) {
      if (!aConnection->finished) {
        Fail("connection " + std::to_string(aIndex) + " step " + std::to_string(step) + ": " + why);
      }
      break;
    }
  }
  aConnection->finished = true;
  aConnection->watchdog.cancel();
  asio::error_code ignored;
  aConnection->stream.Socket().close(ignored);
}

asio::awaitable<bool> ScriptedServer::PlayStep(Connection& aConnection, const Step& aStep,
                                               std::string& aWhy) {
  asio::error_code error;
  switch (aStep.kind) {
    case Step::Kind::Expect: {
      const std::string& expected = aStep.bytes;
      // Each byte is compared once, so that megabytes cost no more than
      // they must.
      size_t checked = 0;
      for (;;) {
        const size_t upTo = std::min(aConnection.pending.size(), expected.size());
        if (aConnection.pending.compare(checked, upTo - checked, expected, checked,
                                        upTo - checked) != 0) {
          aWhy = "expected " + Printable(expected) + ", got " + Printable(aConnection.pending);
          co_return false;
        }
        checked = upTo;
        if (checked == expected.size()) break;
        const size_t read = co_await aConnection.ReadSome(error);
        if (error) {
          aWhy = "expected " + Printable(expected) + ", got " + Printable(aConnection.pending) +
                 " and then " + error.message();
          co_return false;
        }
        aConnection.pending.append(aConnection.stream.Received(), read);
      }
      aConnection.pending.erase(0, expected.size());
      co_return true;
    }
    case Step::Kind::Send:
      co_await aConnection.Write(aStep.bytes, error);
      if (error) aWhy = "send: " + error.message();
      co_return !error;
    case Step::Kind::Trickle: {
      asio::steady_timer gap(aConnection.stream.Socket().get_executor());
      for (const char byte : aStep.bytes) {
        co_await aConnection.Write(std::string(1, byte), error);
        if (error) {
          aWhy = "send: " + error.message();
          co_return false;
        }
        gap.expires_after(std::chrono::milliseconds(1));
        co_await gap.async_wait(redirect_error(use_awaitable, error));
      }
      co_return true;
    }
    case Step::Kind::StartTls: {
      if (!aConnection.pending.empty()) {
        aWhy = "plain bytes before the handshake: " + Printable(aConnection.pending);
        co_return false;
      }
      aConnection.tlsContext = ServerTlsContext(*aStep.identity);
      SSL_CTX_set_alpn_select_cb(aConnection.tlsContext->native_handle(), &SelectAlpn,
                                 &aConnection.alpn);
      co_await aConnection.stream.StartTls(*aConnection.tlsContext, error);
      AddTlsHello("sni=" + aConnection.stream.ServerName() + " alpn=" + aConnection.alpn);
      // A client that refuses the certificate ends the handshake; what it
      // does next is the test's to check.
      if (error) aWhy = "handshake: " + error.message();
      co_return !error;
    }
    case Step::Kind::Close:
      // Under TLS the client's own close_notify, or the end of its
      // connection, completes the shutdown.
      co_await aConnection.stream.EndSending(error);
      if (!aConnection.stream.Tls()) {
        // Waiting for the client's end keeps its last bytes from turning the
        // close into a reset.
        while (!error) co_await aConnection.ReadSome(error);
      }
      co_return true;
    case Step::Kind::Reset:
      aConnection.stream.Socket().set_option(asio::socket_base::linger(true, 0), error);
      aConnection.stream.Socket().close(error);
      co_return true;
    case Step::Kind::ExpectEnd:
    case Step::Kind::IgnoreUntilEnd:
      for (;;) {
        if (aStep.kind == Step::Kind::ExpectEnd && !aConnection.pending.empty()) {
          aWhy = "expected the end, got " + Printable(aConnection.pending);
          co_return false;
        }
        aConnection.pending.clear();
        const size_t read = co_await aConnection.ReadSome(error);
        if (error) {
          if (!IsEnd(error)) aWhy = "expected the end, got " + error.message();
          co_return IsEnd(error);
        }
        aConnection.pending.append(aConnection.stream.Received(), read);
      }
  }
  co_return false;
}
