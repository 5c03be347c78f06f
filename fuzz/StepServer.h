// A server on 127.0.0.1 inside the fuzzer's own process that moves only
// when it is told to, one turn at a time between turns of the client's
// loop, so that the client's reads see exactly the pieces the fuzzer
// chose. It takes one connection at a time, sends in the clear or, once
// its side of a handshake has run, in TLS records over memory BIOs, and
// keeps what the client sent (decrypted under TLS).
#pragma once

#include <openssl/ssl.h>

#include <asio.hpp>
#include <cstdint>
#include <string>
#include <string_view>

class StepServer {
 public:
  // Listens on 127.0.0.1 at a port the kernel chooses.
  StepServer();
  ~StepServer();
  StepServer(const StepServer&) = delete;
  StepServer& operator=(const StepServer&) = delete;

  uint16_t Port() const { return mPort; }

  // Ends the connection of the last run (and takes any other that came)
  // and forgets it. `aCutSeed` cuts what goes out under TLS into pieces
  // (0: each write's records whole).
  void Reset(uint32_t aCutSeed);

  // One turn: takes a waiting connection, reads what the client sent, runs
  // TLS as far as it can go and writes one piece of what is to go out.
  // False when nothing moved.
  bool Turn();

  bool Connected() const { return mConnection.is_open(); }
  // The client has ended the connection (its end or a reset has come).
  bool ClientEnded() const { return mClientEnded; }
  // Everything the client sent since the connection came, decrypted once
  // TLS runs.
  const std::string& Received() const { return mReceived; }

  // The server's side of a handshake with `aContext`, from the next turn on;
  // the client's next bytes must be its hello.
  void StartTls(SSL_CTX* aContext);
  bool TlsHandshaking() const { return mSsl && !mTlsUp && !mTlsFailed; }
  bool TlsUp() const { return mTlsUp; }
  // The handshake failed, or was given up: bytes go out in the clear again.
  void AbandonTls();

  // Queues `aBytes`: in the clear, or as TLS records.
  void Send(std::string_view aBytes);
  // Under TLS 1.3 a key update that asks the client for one too; under
  // TLS 1.2 a renegotiation.
  void RefreshKeys();
  // Nothing waits to be written.
  bool Flushed() const { return mWire.empty(); }

  // How the connection ends: close_notify under TLS (queued like any
  // record), then the end of the sending side (the client can still send
  // its end), or a close at once.
  void SendCloseNotify();
  void ShutdownSending();
  // Closes the socket at once; with `aReset` the client sees a reset.
  void Close(bool aReset);

 private:
  bool Accept();
  bool ReadClient();
  bool AdvanceTls();
  bool TakeTlsOutput();
  bool WritePiece();
  size_t NextPieceLength();

  asio::io_context mIo;
  asio::ip::tcp::acceptor mAcceptor;
  asio::ip::tcp::socket mConnection;
  uint16_t mPort = 0;

  SSL* mSsl = nullptr;
  bool mTlsUp = false;
  bool mTlsFailed = false;

  std::string mReceived;
  // What the client sent while the handshake ran: its hello, or bytes in
  // the clear from a client that did not start TLS.
  std::string mHandshakeInput;
  bool mClientEnded = false;
  // Bytes for the wire, not yet written.
  std::string mWire;
  uint32_t mCutSeed = 0;
};
