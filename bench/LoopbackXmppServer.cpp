#include "LoopbackXmppServer.h"

#include "ServerConnection.h"

namespace {

using asio::redirect_error;
using asio::use_awaitable;

// Room for every client a benchmark opens at once.
constexpr int kBacklog = 4096;

// The client's stream header has ended: the start tag of its stream root
// is complete.
bool HeaderComplete(const std::string& aReceived) {
  const size_t root = aReceived.find("<stream:stream");
  return root != std::string::npos && aReceived.find('>', root) != std::string::npos;
}

}  // namespace

LoopbackXmppServer::LoopbackXmppServer(Options aOptions)
    : mOptions(std::move(aOptions)), mAnswer(kServerRoot + mOptions.afterRoot), mAcceptor(mIo) {
  if (mOptions.tls) mTlsContext = ServerTlsContext(*mOptions.tls);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  mAcceptor.open(endpoint.protocol());
  mAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  mAcceptor.bind(endpoint);
  mAcceptor.listen(kBacklog);
  mPort = mAcceptor.local_endpoint().port();
  asio::co_spawn(mIo, Accept(), asio::detached);
  mThread = std::thread([this] { mIo.run(); });
}

LoopbackXmppServer::~LoopbackXmppServer() {
  mIo.stop();
  mThread.join();
}

asio::awaitable<void> LoopbackXmppServer::Accept() {
  for (;;) {
    asio::ip::tcp::socket socket(mIo);
    asio::error_code error;
    co_await mAcceptor.async_accept(socket, redirect_error(use_awaitable, error));
    if (error) co_return;
    ++mAccepted;
    asio::co_spawn(mIo, Serve(std::move(socket)), asio::detached);
  }
}

asio::awaitable<void> LoopbackXmppServer::Serve(asio::ip::tcp::socket aSocket) {
  ++mOpen;
  ServerConnection connection(std::move(aSocket));
  asio::error_code error;
  if (mTlsContext) co_await connection.StartTls(*mTlsContext, error);
  std::string received;
  while (!error && !HeaderComplete(received)) {
    const size_t read = co_await connection.ReadSome(error);
    received.append(connection.Received(), read);
  }
  if (!error) {
    // The answer goes out in one write, as a server with a backlog of
    // stanzas would send it.
    co_await connection.Write(mAnswer, error);
  }
  if (error) {
    ++mFailed;
  } else if (mOptions.endAfterSending) {
    // The client's end is awaited, so that it reads everything before the
    // close.
    co_await connection.EndSending(error);
    while (!error) co_await connection.ReadSome(error);
  } else {
    while (!error) co_await connection.ReadSome(error);
  }
  asio::error_code ignored;
  connection.Socket().close(ignored);
  --mOpen;
}
