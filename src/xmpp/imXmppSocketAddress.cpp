// The text form of the connection's addresses: the server's (or the
// proxy's) and the socket's own.
#include <nspr/prnetdb.h>
#include <nspr/prprf.h>

#include "xmpp/imXmppSocket.h"

nsresult imXmppSocket::GetPeerAddress(nsACString& aAddress) {
  if (!mTransport) return NS_ERROR_NOT_INITIALIZED;
  PRNetAddr address{};
  nsresult rv = mTransport->GetPeerAddr(&address);
  if (NS_FAILED(rv)) return rv;
  FormatAddress(address, aAddress);
  return NS_OK;
}

nsresult imXmppSocket::GetLocalAddress(nsACString& aAddress) {
  if (!mTransport) return NS_ERROR_NOT_INITIALIZED;
  PRNetAddr address{};
  nsresult rv = mTransport->GetSelfAddr(&address);
  if (NS_FAILED(rv)) return rv;
  FormatAddress(address, aAddress);
  return NS_OK;
}

void imXmppSocket::FormatAddress(const PRNetAddr& aAddress, nsACString& aText) {
  if (aAddress.raw.family == PR_AF_INET) {
    char text[17];
    const auto* bytes = reinterpret_cast<const uint8_t*>(&aAddress.inet.ip);
    PR_snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
    aText = text;
  } else if (aAddress.raw.family == PR_AF_INET6) {
    char text[41];
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = PR_ntohs(aAddress.ipv6.ip.pr_s6_addr16[i]);
    PR_snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", groups[0], groups[1], groups[2],
                groups[3], groups[4], groups[5], groups[6], groups[7]);
    aText = text;
  } else {
    aText.clear();
  }
}
