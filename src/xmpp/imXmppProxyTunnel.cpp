// The HTTP CONNECT tunnel: the request written once the proxy connection is
// up, the byte-by-byte reader of the proxy's reply, and the hand-over to the
// XML stream, with TLS started inside the tunnel when the server is to be
// spoken to over TLS from the first byte.
#include <nspr/prprf.h>

#include <cstring>

#include "xmpp/imXmppSocket.h"
#include "xmpp/imXmppTransportListener.h"

namespace {
constexpr char kConnectRequest[] =
    "CONNECT %s:%u HTTP/1.0\r\nUser-Agent: Quillfern\r\nHost: %s\r\n"
    "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\nPragma: no-cache\r\n\r\n";
constexpr uint32_t kStatusOk = 200;
// A status code has three digits; no longer counting once the value has four
// keeps a long run of digits from overflowing into a value that reads as 200.
constexpr uint32_t kStatusCeiling = 1000;

// States of the reply reader; there is no state 3.
enum ProxyReplyState : int32_t {
  kDirect = 0,
  kVersion = 1,
  kStatusCode = 2,
  kInLine = 4,
  kAfterCR = 5,
  kAfterCRLF = 6,
  kAfterCRLFCR = 7,
};

// The host goes into a text protocol: a byte that ends a token or a line
// would let it add to the request.
bool IsSafeRequestHost(const nsCString& aHost) {
  for (unsigned char c : aHost) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}
}  // namespace

nsresult imXmppSocket::WriteProxyRequest() {
  if (!IsSafeRequestHost(tunnelHost)) return NS_ERROR_INVALID_ARG;
  char request[512];
  PR_snprintf(request, sizeof request, kConnectRequest, tunnelHost.c_str(), tunnelPort,
              tunnelHost.c_str());
  WriteBytes(request, static_cast<uint32_t>(std::strlen(request)));
  return NS_OK;
}

nsresult imXmppSocket::OnProxyStatus(uint32_t aCode) {
  if (aCode == kStatusOk) {
    // Under TLS the header must wait for the handshake, which cannot begin
    // before the rest of the proxy's reply has been read.
    if (!tunnelTls) OpenStream(true);
    return NS_OK;
  }
  if (observer) observer->OnError(IM_ERROR_PROXY_REFUSED, 0);
  Disconnect();
  return NS_OK;
}

nsresult imXmppSocket::OnTunnelEstablished() {
  if (tunnelTls) {
    nsCOMPtr<nsISupports> securityInfo;
    nsCOMPtr<nsISSLSocketControl> control;
    const bool started = transport &&
                         NS_SUCCEEDED(transport->GetSecurityInfo(getter_AddRefs(securityInfo))) &&
                         (control = do_QueryInterface<nsISSLSocketControl>(securityInfo)) &&
                         NS_SUCCEEDED(control->StartTLS());
    if (!started) {
      if (observer) observer->OnError(IM_ERROR_TLS_FAILED, 0);
      Disconnect();
      return IM_ERROR_TLS_FAILED;
    }
  }
  nsresult rv = CreateParser();
  if (NS_FAILED(rv)) {
    if (observer) observer->OnError(rv, 0);
    Disconnect();
    return rv;
  }
  // The server hears TLS from the stream's first byte, as with "ssl" and no
  // proxy; tlsStarted is kept for STARTTLS.
  if (tunnelTls) OpenStream(true);
  return NS_OK;
}

nsresult imXmppTransportListener::ReadProxyReply(nsIInputStream* aStream, imXmppSocket* aSocket) {
  for (;;) {
    char c = 0;
    uint32_t read = 0;
    if (NS_FAILED(aStream->Read(&c, 1, &read)) || read == 0) return NS_OK;
    switch (proxyState) {
      case kVersion:
        if (c == ' ') proxyState = kStatusCode;
        break;
      case kStatusCode:
        if (c == ' ') break;
        if (c >= '0' && c <= '9') {
          if (proxyStatus < kStatusCeiling) proxyStatus = proxyStatus * 10 + (c - '0');
          break;
        }
        aSocket->OnProxyStatus(proxyStatus);
        if (proxyStatus != kStatusOk) return NS_ERROR_FAILURE;
        proxyStatus = 0;
        proxyState = c == '\r' ? kAfterCR : kInLine;
        break;
      case kInLine:
        if (c == '\r') proxyState = kAfterCR;
        break;
      case kAfterCR:
        proxyState = c == '\n' ? kAfterCRLF : c == '\r' ? kAfterCR : kInLine;
        break;
      case kAfterCRLF:
        proxyState = c == '\r' ? kAfterCRLFCR : kInLine;
        break;
      case kAfterCRLFCR:
        if (c == '\n') {
          proxyState = kDirect;
          nsresult rv = aSocket->OnTunnelEstablished();
          if (NS_FAILED(rv)) return rv;
          return FeedParser(aStream, aSocket);
        }
        proxyState = c == '\r' ? kAfterCR : kInLine;
        break;
      default:
        return NS_ERROR_UNEXPECTED;
    }
  }
}
