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

constexpr char kSaslFeatures[] =
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
constexpr char kSaslSuccess[] = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
constexpr char kSessionFeatures[] =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
    "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></stream:features>";

// The value of the id attribute in `aElement`, quoted either way.
std::string IdOf(const std::string& aElement) {
  for (const char* quote : {"id='", "id=\""}) {
    const size_t at = aElement.find(std::string(" ") + quote);
    if (at == std::string::npos) continue;
    const size_t start = at + 5;
    const size_t end = aElement.find(quote[3], start);
    if (end != std::string::npos) return aElement.substr(start, end - start);
  }
  return {};
}

// Reads from `aConnection` until `aEnd` follows `aFrom` in what came after
// `aReceived`'s first `aUsed` bytes; gives what lies up to the end of
// `aEnd`, and moves `aUsed` past it. Empty when the connection ended first.
asio::awaitable<std::string> ReadThrough(ServerConnection& aConnection, std::string& aReceived,
                                         size_t& aUsed, const char* aFrom, const char* aEnd,
                                         asio::error_code& aError) {
  for (;;) {
    const size_t from = aReceived.find(aFrom, aUsed);
    const size_t end = from == std::string::npos ? from : aReceived.find(aEnd, from);
    if (end != std::string::npos) {
      const size_t through = end + std::char_traits<char>::length(aEnd);
      std::string element = aReceived.substr(aUsed, through - aUsed);
      aUsed = through;
      co_return element;
    }
    const size_t read = co_await aConnection.ReadSome(aError);
    if (aError) co_return std::string();
    aReceived.append(aConnection.Received(), read);
  }
}

// The server's side of a PLAIN login (any password will do), the restart,
// bind and session, after the client's first header; `aError` is set when
// the client did not follow it.
asio::awaitable<void> Login(ServerConnection& aConnection, std::string& aReceived,
                            asio::error_code& aError) {
  size_t used = aReceived.find('>', aReceived.find("<stream:stream")) + 1;
  const std::string root = LoopbackXmppServer::kServerRoot;
  co_await aConnection.Write(root + kSaslFeatures, aError);
  // "<auth ...>credentials</auth>"
  if (!aError) co_await ReadThrough(aConnection, aReceived, used, "<auth", "</auth>", aError);
  if (!aError) co_await aConnection.Write(kSaslSuccess, aError);
  if (!aError) co_await ReadThrough(aConnection, aReceived, used, "<stream:stream", ">", aError);
  if (!aError) co_await aConnection.Write(root + kSessionFeatures, aError);
  std::string request;
  if (!aError) request = co_await ReadThrough(aConnection, aReceived, used, "<iq", "</iq>", aError);
  if (!aError) {
    co_await aConnection.Write(std::string("<iq type='result' id='") + IdOf(request) +
                                   "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" +
                                   LoopbackXmppServer::kBoundJid + "</jid></bind></iq>",
                               aError);
  }
  if (!aError) request = co_await ReadThrough(aConnection, aReceived, used, "<iq", "</iq>", aError);
  if (!aError) {
    co_await aConnection.Write("<iq type='result' id='" + IdOf(request) + "'/>", aError);
  }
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
  if (!error && mOptions.login) co_await Login(connection, received, error);
  if (!error) {
    // The answer goes out in one write, as a server with a backlog of
    // stanzas would send it.
    co_await connection.Write(mOptions.login ? mOptions.afterRoot : mAnswer, error);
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
