// From Connect to a transport that is connecting: the server and port, the
// server lookup, the HTTP proxy, the socket type, the streams and the read.
#include <nspr/prnetdb.h>
#include <nspr/prprf.h>

#include <charconv>
#include <new>

#include "nsComponentManager.h"
#include "nsIRequest.h"
#include "xmpp/imXmppSocket.h"
#include "xmpp/imXmppTransportListener.h"

namespace {
constexpr char kLookupService[] = "xmpp-client";
constexpr char kLookupProtocol[] = "tcp";
constexpr uint32_t kLookupFlags = 1;
constexpr char kProxyTypeHttp[] = "http";
constexpr const char* kSocketTypeSsl = "ssl";
constexpr const char* kSocketTypeStartTls = "starttls";

// Tells a TLS transport which name the server's certificate must carry.
nsresult ExpectServerName(nsISocketTransport* aTransport, const nsCString& aName) {
  nsCOMPtr<nsISupports> securityInfo;
  nsresult rv = aTransport->GetSecurityInfo(getter_AddRefs(securityInfo));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISSLSocketControl> control = do_QueryInterface<nsISSLSocketControl>(securityInfo);
  if (!control) return NS_ERROR_NO_INTERFACE;
  return control->SetExpectedServerName(aName);
}
}  // namespace

nsresult imXmppSocket::Connect() {
  if (!observer) return NS_ERROR_NOT_INITIALIZED;
  if (connected) return IM_ERROR_ALREADY_CONNECTED;
  if (connecting) return IM_ERROR_CONNECT_IN_PROGRESS;

  nsresult rv = listener->GetServer(host);
  if (NS_FAILED(rv)) return rv;
  const bool lookUp = host.empty();
  if (!lookUp) {
    rv = listener->GetServerPort(&port);
    if (NS_FAILED(rv)) return rv;
    if (port == 0) {
      rv = listener->GetDefaultPort(&port);
      if (NS_FAILED(rv)) return rv;
    }
  } else {
    rv = listener->GetDomain(host);
    if (NS_FAILED(rv)) return rv;
    rv = listener->GetDefaultPort(&port);
    if (NS_FAILED(rv)) return rv;
  }

  connecting = true;
  if (lookUp) {
    // Without a DNS service, or when it refuses the request, the domain
    // itself is tried at the default port.
    nsCOMPtr<nsIDNSService> dns = do_GetService<nsIDNSService>(NS_DNSSERVICE_CONTRACTID);
    if (dns) {
      nsCOMPtr<nsICancelable> request;
      rv = dns->AsyncResolveService(host, nsCString(kLookupService), nsCString(kLookupProtocol),
                                    this, kLookupFlags, getter_AddRefs(request));
      if (NS_SUCCEEDED(rv)) return rv;
    }
  }
  rv = SetUpTransport();
  if (NS_FAILED(rv)) connecting = false;
  return rv;
}

nsresult imXmppSocket::OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord, nsresult) {
  nsCString text;
  if (aRecord && NS_SUCCEEDED(aRecord->GetNextAddrAsString(text))) {
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    // A record that names a port is followed: servers that publish a port
    // other than the default one listen there.
    if (colon != nsCString::npos) {
      const char* first = text.data() + colon + 1;
      const char* last = text.data() + text.size();
      int32_t recordPort = 0;
      auto [end, error] = std::from_chars(first, last, recordPort);
      if (error == std::errc() && end == last && recordPort > 0 && recordPort <= 65535) {
        port = recordPort;
      }
    }
  }
  nsresult rv = SetUpTransport();
  if (NS_FAILED(rv)) {
    // Nobody but the DNS service would hear of this failure, and the socket
    // would stay "connecting" for good: tell the owner and go idle.
    connecting = false;
    if (observer) {
      observer->OnError(rv, 0);
      observer->OnStateChange(imIXmppSocketObserver::STATUS_CLOSED);
    }
  }
  return rv;
}

nsresult imXmppSocket::SetUpTransport() {
  nsCOMPtr<nsIProxyInfo> proxy;
  nsresult rv = listener->GetProxyInfo(getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISocketTransportService> service =
      do_GetService<nsISocketTransportService>(NS_SOCKETTRANSPORTSERVICE_CID, &rv);
  if (NS_FAILED(rv)) return rv;

  nsCString proxyType;
  if (proxy && NS_SUCCEEDED(proxy->GetType(proxyType)) && proxyType == kProxyTypeHttp) {
    tunnelHost = host;
    tunnelPort = static_cast<uint32_t>(port);
    proxy->GetHost(host);
    proxy->GetPort(&port);
  } else {
    tunnelPort = 0;
  }

  PRBool useSSL = PR_FALSE;
  PRBool useXmpp10 = PR_FALSE;
  PRBool useTLS = PR_FALSE;
  rv = listener->GetUseSSL(&useSSL);
  if (NS_FAILED(rv)) return rv;
  if (!useSSL) {
    rv = listener->GetUseXmpp10(&useXmpp10);
    if (NS_FAILED(rv)) return rv;
    if (useXmpp10) {
      rv = listener->GetUseTLS(&useTLS);
      if (NS_FAILED(rv)) return rv;
    }
  }
  // TLS from the first byte would be spoken to the proxy, which expects
  // plain HTTP: through a tunnel the transport starts plain, and TLS starts
  // once the tunnel to the server stands.
  const bool tlsInTunnel = useSSL && tunnelPort != 0;
  const char* types[1];
  uint32_t typeCount = 0;
  if (useSSL) {
    types[typeCount++] = tlsInTunnel ? kSocketTypeStartTls : kSocketTypeSsl;
  } else if (useXmpp10 && useTLS) {
    types[typeCount++] = kSocketTypeStartTls;
  }
  // An XMPP server's certificate names the account's domain, not the host
  // that the configuration, the lookup or the proxy gave.
  nsCString domain;
  if (typeCount > 0) {
    rv = listener->GetDomain(domain);
    if (NS_FAILED(rv)) return rv;
  }

  rv = service->CreateTransport(types, typeCount, host, port, proxy, getter_AddRefs(transport));
  if (NS_FAILED(rv)) return rv;
  tunnelTls = tlsInTunnel;
  if (typeCount > 0) {
    rv = ExpectServerName(transport, domain);
    if (NS_FAILED(rv)) {
      AbandonTransport();
      return rv;
    }
  }

  auto* created = new (std::nothrow) imXmppTransportListener(this);
  if (!created) {
    AbandonTransport();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  transportListener = created;

  nsCOMPtr<nsIThread> mainThread;
  rv = NS_GetMainThread(getter_AddRefs(mainThread));
  if (NS_SUCCEEDED(rv)) rv = transport->SetEventSink(transportListener, mainThread);
  if (NS_FAILED(rv)) {
    AbandonTransport();
    return rv;
  }
  if (securityCallbacks) transport->SetSecurityCallbacks(securityCallbacks);

  tlsStarted = false;
  authenticated = false;
  resourceBound = false;
  sessionEstablished = false;
  xmpp10Stream = false;

  rv = transport->OpenInputStream(0, 0, 0, getter_AddRefs(input));
  if (NS_SUCCEEDED(rv)) {
    rv = transport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(output));
  }
  if (NS_SUCCEEDED(rv)) {
    nsCOMPtr<nsIInputStreamPump> pump =
        do_CreateInstance<nsIInputStreamPump>(NS_INPUTSTREAMPUMP_CID, &rv);
    if (NS_SUCCEEDED(rv)) rv = pump->Init(input, -1, -1, 0, 0, PR_TRUE);
    if (NS_SUCCEEDED(rv)) rv = pump->AsyncRead(transportListener, nullptr);
  }
  if (NS_FAILED(rv)) AbandonTransport();
  return rv;
}

void imXmppSocket::AbandonTransport() {
  Close(false);
  closed = false;
  input = nullptr;
  output = nullptr;
  transport = nullptr;
  transportListener = nullptr;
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
