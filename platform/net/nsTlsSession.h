// One TLS client session over memory buffers. The transport hands it the
// bytes that arrive and sends the bytes it produces, so that the switch from
// plain TCP to TLS happens at an exact byte and the transport alone decides
// when anything goes out. One backend is linked in: OpenSSL
// (nsTlsSession.cpp) or, on Windows builds, Schannel
// (platform/win32/nsTlsSessionSchannel.cpp); each keeps its state behind
// `State`.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "nsError.h"

class nsTlsSession {
 public:
  // Asked, during the handshake, about each kind of certificate problem
  // (NS_ERROR_TLS_CERT_UNTRUSTED, _EXPIRED, _NAME_MISMATCH) with the
  // server's certificate in DER; true accepts that problem.
  using CertProblemHandler =
      std::function<bool(nsresult aProblem, const std::string& aCertificateDER)>;

  explicit nsTlsSession(CertProblemHandler aHandler);
  ~nsTlsSession();
  nsTlsSession(const nsTlsSession&) = delete;
  nsTlsSession& operator=(const nsTlsSession&) = delete;

  // Sets the session up for a server that must be named `aServerName` (a
  // host name, sent as the server name indication, or an IP address),
  // offering the ALPN protocols of `aAlpn` in their wire form (each name
  // after a length byte; empty offers none).
  nsresult Init(const std::string& aServerName, const std::string& aAlpn = {});

  // Bytes from the network.
  void Receive(const char* aBytes, size_t aLength);
  // Runs the handshake as far as the received bytes allow: NS_OK once it is
  // done, NS_BASE_STREAM_WOULD_BLOCK while it waits for the server, or the
  // reason it failed.
  nsresult Handshake();
  // Decrypts what has arrived into `aPlain`; `*aEnded` becomes true when
  // the server closed the session. A broken record fails with
  // NS_ERROR_NET_RESET.
  nsresult Read(std::string& aPlain, bool* aEnded);
  // Encrypts `aBytes`; the records are then waiting in TakeOutput.
  nsresult Write(const char* aBytes, size_t aLength);
  // Queues the close_notify alert; the server is not waited for.
  void Shutdown();
  // Moves the bytes that are to go to the network to the end of `aWire`.
  void TakeOutput(std::string& aWire);

  // Once the handshake is done: the protocol version (0x0303, 0x0304) and
  // the channel binding data, as nsITlsChannelBinding describes them.
  nsresult GetProtocolVersion(uint16_t* aVersion) const;
  nsresult GetChannelBinding(const std::string& aType, std::string& aData) const;

 private:
  struct State;
  std::unique_ptr<State> mState;
};
