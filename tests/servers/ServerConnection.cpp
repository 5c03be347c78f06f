#include "ServerConnection.h"

using asio::redirect_error;
using asio::use_awaitable;

std::unique_ptr<asio::ssl::context> ServerTlsContext(const ServerIdentity& aIdentity) {
  auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
  context->use_certificate_chain(asio::buffer(aIdentity.chainPem));
  context->use_private_key(asio::buffer(aIdentity.keyPem), asio::ssl::context::pem);
  return context;
}

asio::awaitable<void> ServerConnection::StartTls(asio::ssl::context& aContext,
                                                 asio::error_code& aError) {
  mTls = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket&>>(mSocket, aContext);
  co_await mTls->async_handshake(asio::ssl::stream_base::server,
                                 redirect_error(use_awaitable, aError));
}

std::string ServerConnection::ServerName() {
  const char* name =
      mTls ? SSL_get_servername(mTls->native_handle(), TLSEXT_NAMETYPE_host_name) : nullptr;
  return name ? name : "";
}

asio::awaitable<size_t> ServerConnection::ReadSome(asio::error_code& aError) {
  if (mTls) {
    co_return co_await mTls->async_read_some(asio::buffer(mBuffer),
                                             redirect_error(use_awaitable, aError));
  }
  co_return co_await mSocket.async_read_some(asio::buffer(mBuffer),
                                             redirect_error(use_awaitable, aError));
}

asio::awaitable<void> ServerConnection::Write(const std::string& aBytes, asio::error_code& aError) {
  if (mTls) {
    co_await asio::async_write(*mTls, asio::buffer(aBytes), redirect_error(use_awaitable, aError));
  } else {
    co_await asio::async_write(mSocket, asio::buffer(aBytes),
                               redirect_error(use_awaitable, aError));
  }
}

asio::awaitable<void> ServerConnection::EndSending(asio::error_code& aError) {
  if (mTls) {
    co_await mTls->async_shutdown(redirect_error(use_awaitable, aError));
  } else {
    mSocket.shutdown(asio::ip::tcp::socket::shutdown_send, aError);
  }
}
