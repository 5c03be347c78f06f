// The HTTP CONNECT tunnel: the request written once the proxy connection is
// up, the byte-by-byte reader of the proxy's reply, and the hand-over to the
// XML stream, with TLS started inside the tunnel when the server is to be
// spoken to over TLS from the first byte.
#include <nspr/prprf.h>

#include <cstring>

#include "xmpp/imXmppSocket.h"
#include "xmpp/imXmppTlsControl.h"
#include "xmpp/imXmppTransportListener.h"

namespace {
constexpr char kConnectRequest[] =
    "CONNECT %s:%u HTTP/1.0\r\nUser-Agent: Quillfern\r\nHost: %s\r\n"
    "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\nPragma: no-cache\r\n\r\n";
constexpr uint32_t kStatusOk = 200;
// A status code has three digits; no longer counting once the value has four
// keeps a long run of digits from overflowing into a value that reads as 200.
constexpr uint32_t kStatusCeiling = 1000;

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
  if (!IsSafeRequestHost(mTunnelHost)) return NS_ERROR_INVALID_ARG;
  char request[512];
  PR_snprintf(request, sizeof request, kConnectRequest, mTunnelHost.c_str(), mTunnelPort,
              mTunnelHost.c_str());
  WriteBytes(request, static_cast<uint32_t>(std::strlen(request)));
  return NS_OK;
}

nsresult imXmppSocket::OnProxyStatus(uint32_t aCode) {
  if (aCode == kStatusOk) {
    // Under TLS the header must wait for the handshake, which cannot begin
    // before the rest of the proxy's reply has been read.
    if (!mTunnelTls) OpenStream(true);
    return NS_OK;
  }
  Fail(IM_ERROR_PROXY_REFUSED);
  return NS_OK;
}

nsresult imXmppSocket::OnTunnelEstablished() {
  nsresult rv = NS_OK;
  if (mTunnelTls) {
    nsCOMPtr<nsISSLSocketControl> control;
    if (NS_FAILED(GetTlsControl(mTransport, control)) || NS_FAILED(control->StartTLS())) {
      rv = IM_ERROR_TLS_FAILED;
    } else {
      // Nothing may come through the tunnel before the server's TLS: what
      // did came in the clear.
      mTransportListener->DiscardPendingInput(mInput);
    }
  }
  if (NS_SUCCEEDED(rv)) rv = CreateParser();
  if (NS_FAILED(rv)) {
    Fail(rv);
    return rv;
  }
  // The server hears TLS from the stream's first byte, as with "ssl" and no
  // proxy; the negotiation's TlsStarted is kept for STARTTLS.
  if (mTunnelTls) OpenStream(true);
  return NS_OK;
}

nsresult imXmppTransportListener::ReadProxyReply(nsIInputStream* aStream, imXmppSocket* aSocket) {
  for (;;) {
    char c = 0;
    uint32_t read = 0;
    if (NS_FAILED(aStream->Read(&c, 1, &read)) || read == 0) return NS_OK;
    switch (mProxyState) {
      case ProxyState::kVersion:
        if (c == ' ') mProxyState = ProxyState::kStatusCode;
        break;
      case ProxyState::kStatusCode:
        if (c == ' ') break;
        if (c >= '0' && c <= '9') {
          if (mProxyStatus < kStatusCeiling) mProxyStatus = mProxyStatus * 10 + (c - '0');
          break;
        }
        aSocket->OnProxyStatus(mProxyStatus);
        if (mProxyStatus != kStatusOk) return NS_ERROR_FAILURE;
        mProxyStatus = 0;
        mProxyState = c == '\r' ? ProxyState::kAfterCR : ProxyState::kInLine;
        break;
      case ProxyState::kInLine:
        if (c == '\r') mProxyState = ProxyState::kAfterCR;
        break;
      case ProxyState::kAfterCR:
        mProxyState = c == '\n'   ? ProxyState::kAfterCRLF
                      : c == '\r' ? ProxyState::kAfterCR
                                  : ProxyState::kInLine;
        break;
      case ProxyState::kAfterCRLF:
        mProxyState = c == '\r' ? ProxyState::kAfterCRLFCR : ProxyState::kInLine;
        break;
      case ProxyState::kAfterCRLFCR:
        if (c == '\n') {
          mProxyState = ProxyState::kDirect;
          nsresult rv = aSocket->OnTunnelEstablished();
          if (NS_FAILED(rv)) return rv;
          return FeedParser(aStream, aSocket);
        }
        mProxyState = c == '\r' ? ProxyState::kAfterCR : ProxyState::kInLine;
        break;
      case ProxyState::kDirect:
        return NS_ERROR_UNEXPECTED;
    }
  }
}
