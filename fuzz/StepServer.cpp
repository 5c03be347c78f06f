#include "StepServer.h"

#include <openssl/err.h>

#include <array>

namespace {
// The most one piece of TLS output holds when the output is cut.
constexpr uint32_t kLongestPiece = 61;
}  // namespace

StepServer::StepServer() : mAcceptor(mIo), mConnection(mIo) {
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  mAcceptor.open(endpoint.protocol());
  mAcceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
  mAcceptor.bind(endpoint);
  mAcceptor.listen();
  mAcceptor.non_blocking(true);
  mPort = mAcceptor.local_endpoint().port();
}

StepServer::~StepServer() { Reset(0); }

void StepServer::Reset(uint32_t aCutSeed) {
  Close(false);
  // A connection nobody took (a client that connected twice) goes too.
  for (;;) {
    asio::error_code error;
    asio::ip::tcp::socket stray(mIo);
    mAcceptor.accept(stray, error);
    if (error) break;
    stray.close(error);
  }
  AbandonTls();
  mTlsFailed = false;
  std::string().swap(mReceived);
  std::string().swap(mWire);
  mClientEnded = false;
  mCutSeed = aCutSeed;
}

bool StepServer::Turn() {
  if (!mConnection.is_open()) return Accept();
  bool moved = ReadClient();
  if (mSsl) moved = AdvanceTls() || moved;
  return WritePiece() || moved;
}

bool StepServer::Accept() {
  asio::error_code error;
  mAcceptor.accept(mConnection, error);
  if (error) return false;
  mConnection.non_blocking(true, error);
  mConnection.set_option(asio::ip::tcp::no_delay(true), error);
  return true;
}

bool StepServer::ReadClient() {
  if (mClientEnded) return false;
  bool moved = false;
  std::array<char, 16384> buffer;
  for (;;) {
    asio::error_code error;
    const size_t length = mConnection.read_some(asio::buffer(buffer), error);
    if (error == asio::error::would_block || error == asio::error::try_again) return moved;
    if (error) {
      // Its end, or a reset.
      mClientEnded = true;
      return true;
    }
    moved = true;
    if (mSsl) {
      BIO_write(SSL_get_rbio(mSsl), buffer.data(), static_cast<int>(length));
      if (!mTlsUp) mHandshakeInput.append(buffer.data(), length);
    } else {
      mReceived.append(buffer.data(), length);
    }
  }
}

bool StepServer::AdvanceTls() {
  bool moved = false;
  if (!mTlsUp) {
    const int result = SSL_do_handshake(mSsl);
    if (result == 1) {
      mTlsUp = true;
      std::string().swap(mHandshakeInput);
      moved = true;
    } else {
      const int reason = SSL_get_error(mSsl, result);
      if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
        // What the client sent was no hello (or no good one): whatever the
        // alert says goes out, the rest in the clear.
        TakeTlsOutput();
        AbandonTls();
        mTlsFailed = true;
        return true;
      }
    }
  }
  if (mTlsUp) {
    std::array<char, 16384> plain;
    for (;;) {
      const int length = SSL_read(mSsl, plain.data(), static_cast<int>(plain.size()));
      if (length <= 0) break;
      mReceived.append(plain.data(), static_cast<size_t>(length));
      moved = true;
    }
    ERR_clear_error();
  }
  return TakeTlsOutput() || moved;
}

bool StepServer::TakeTlsOutput() {
  if (!mSsl) return false;
  bool moved = false;
  BIO* output = SSL_get_wbio(mSsl);
  std::array<char, 16384> buffer;
  for (;;) {
    const int length = BIO_read(output, buffer.data(), static_cast<int>(buffer.size()));
    if (length <= 0) return moved;
    mWire.append(buffer.data(), static_cast<size_t>(length));
    moved = true;
  }
}

size_t StepServer::NextPieceLength() {
  if (!mSsl || mCutSeed == 0) return mWire.size();
  mCutSeed = mCutSeed * 1103515245u + 12345u;
  return 1 + (mCutSeed >> 16) % kLongestPiece;
}

bool StepServer::WritePiece() {
  if (mWire.empty() || !mConnection.is_open()) return false;
  asio::error_code error;
  const size_t length = std::min(mWire.size(), NextPieceLength());
  const size_t written = mConnection.write_some(asio::buffer(mWire.data(), length), error);
  if (error == asio::error::would_block || error == asio::error::try_again) return false;
  if (error) {
    // The client is gone: nothing more can reach it.
    mWire.clear();
    mClientEnded = true;
    return true;
  }
  mWire.erase(0, written);
  return written > 0;
}

void StepServer::StartTls(SSL_CTX* aContext) {
  AbandonTls();
  mTlsFailed = false;
  mSsl = SSL_new(aContext);
  SSL_set_bio(mSsl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(mSsl);
}

void StepServer::AbandonTls() {
  if (!mSsl) return;
  // What never made a handshake was sent in the clear.
  if (!mTlsUp) mReceived += mHandshakeInput;
  std::string().swap(mHandshakeInput);
  SSL_free(mSsl);
  mSsl = nullptr;
  mTlsUp = false;
  ERR_clear_error();
}

void StepServer::Send(std::string_view aBytes) {
  if (!mConnection.is_open() || aBytes.empty()) return;
  if (!mTlsUp) {
    mWire.append(aBytes);
    return;
  }
  SSL_write(mSsl, aBytes.data(), static_cast<int>(aBytes.size()));
  ERR_clear_error();
  TakeTlsOutput();
}

void StepServer::RefreshKeys() {
  if (!mTlsUp) return;
  if (SSL_version(mSsl) >= TLS1_3_VERSION) {
    SSL_key_update(mSsl, SSL_KEY_UPDATE_REQUESTED);
  } else {
    SSL_renegotiate(mSsl);
  }
  // The message goes out with the next record, or a handshake step.
  SSL_do_handshake(mSsl);
  ERR_clear_error();
  TakeTlsOutput();
}

void StepServer::SendCloseNotify() {
  if (!mTlsUp) return;
  SSL_shutdown(mSsl);
  ERR_clear_error();
  TakeTlsOutput();
}

void StepServer::ShutdownSending() {
  asio::error_code ignored;
  if (mConnection.is_open()) mConnection.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void StepServer::Close(bool aReset) {
  if (!mConnection.is_open()) return;
  asio::error_code ignored;
  if (aReset) {
    mConnection.set_option(asio::socket_base::linger(true, 0), ignored);
  } else {
    // Unread bytes would turn the close into a reset.
    ReadClient();
  }
  mConnection.close(ignored);
}
