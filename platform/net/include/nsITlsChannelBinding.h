// What ties an authentication to one TLS connection: the channel binding
// data of RFC 5056 for the types of RFC 5929 and RFC 9266. The TLS control
// of a socket transport (nsISSLSocketControl) answers this interface too.
#pragma once

#include "nsISupports.h"
#include "nsString.h"

class nsITlsChannelBinding : public nsISupports {
 public:
  NS_DECLARE_IID("72323a9e-c973-4422-b6f1-4709b3a7c1eb");

  // The negotiated protocol version as TLS writes it: 0x0303 for TLS 1.2,
  // 0x0304 for TLS 1.3. NS_ERROR_NOT_AVAILABLE until a handshake is done.
  virtual nsresult GetProtocolVersion(uint16_t* aVersion) = 0;

  // The binding data of the connection for `aType`:
  //   "tls-exporter": 32 bytes of the keying material exporter with the
  //     label "EXPORTER-Channel-Binding" and an empty context; only on TLS
  //     1.3, or TLS 1.2 with the extended master secret;
  //   "tls-server-end-point": the digest of the server's certificate with
  //     the hash of its signature algorithm (SHA-256 where that is MD5 or
  //     SHA-1); not for a signature without a single hash, such as Ed25519;
  //   "tls-unique": on TLS 1.2 with the extended master secret, the first
  //     Finished message of the handshake; on TLS 1.3, where the type has
  //     no standard definition, the client's Finished message, as the
  //     servers that bind to it there compute it.
  // NS_ERROR_NOT_AVAILABLE for what this connection cannot give (no
  // handshake done, another type, the conditions above).
  virtual nsresult GetChannelBinding(const nsACString& aType, nsACString& aData) = 0;
};
