// From Connect to a started stream: the server and port, the server lookup,
// the HTTP proxy, the socket type, the streams and the read, and what the
// socket writes first once the transport reports the connection.
#include <new>
#include <string>

#include "imIXmppSocketOptions.h"
#include "nsComponentManager.h"
#include "nsIRequest.h"
#include "xmpp/imXmppSocket.h"
#include "xmpp/imXmppTlsControl.h"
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
  nsCOMPtr<nsISSLSocketControl> control;
  nsresult rv = GetTlsControl(aTransport, control);
  if (NS_FAILED(rv)) return rv;
  return control->SetExpectedServerName(aName);
}

// "host:port", an IPv6 address in brackets, for a person to read.
nsCString HostAndPort(const nsCString& aHost, int32_t aPort) {
  const bool ipv6 = aHost.find(':') != nsCString::npos;
  return (ipv6 ? "[" + aHost + "]" : aHost) + ":" + std::to_string(aPort);
}
}  // namespace

nsresult imXmppSocket::Connect() {
  if (!mObserver) return NS_ERROR_NOT_INITIALIZED;
  // A failure on the way is reported from inside this call, and the
  // observer may let go of the socket there.
  const nsCOMPtr<imIXmppSocket> alive = this;
  switch (mConnectionState) {
    case ConnectionState::kIdle:
      break;
    case ConnectionState::kConnected:
    case ConnectionState::kClosing:
      return IM_ERROR_ALREADY_CONNECTED;
    case ConnectionState::kLookingUp:
    case ConnectionState::kConnecting:
    case ConnectionState::kCancelling:
      return IM_ERROR_CONNECT_IN_PROGRESS;
  }

  nsresult rv = mListener->GetServer(mHost);
  if (NS_FAILED(rv)) return rv;
  const bool lookUp = mHost.empty();
  mTryEveryServer = false;
  mDirectTlsServer = false;
  mServersTried = 0;
  mCandidates.Clear();
  if (!lookUp) {
    rv = mListener->GetServerPort(&mPort);
    if (NS_FAILED(rv)) return rv;
    if (mPort == 0) {
      rv = mListener->GetDefaultPort(&mPort);
      if (NS_FAILED(rv)) return rv;
    }
  } else {
    rv = mListener->GetDomain(mHost);
    if (NS_FAILED(rv)) return rv;
    rv = mListener->GetDefaultPort(&mPort);
    if (NS_FAILED(rv)) return rv;
  }

  // What the owner asks beyond the original behaviour, if it asks at all.
  PRBool tryEveryServer = PR_FALSE;
  PRBool useDirectTls = PR_FALSE;
  nsCOMPtr<imIXmppSocketOptions> options = do_QueryInterface<imIXmppSocketOptions>(mListener);
  if (options) {
    rv = options->GetTryEveryServer(&tryEveryServer);
    if (NS_FAILED(rv)) return rv;
    if (lookUp) {
      rv = options->GetUseDirectTls(&useDirectTls);
      if (NS_FAILED(rv)) return rv;
    }
  }
  mTryEveryServer = tryEveryServer;

  if (lookUp) {
    // Without a DNS service, or when it refuses the request, the domain
    // itself is tried at the default port.
    nsCOMPtr<nsIDNSService> dns = do_GetService<nsIDNSService>(NS_DNSSERVICE_CONTRACTID);
    if (dns && (tryEveryServer || useDirectTls)) return StartServiceLookups(dns, useDirectTls);
    if (dns) {
      nsCOMPtr<nsICancelable> request;
      mConnectionState = ConnectionState::kLookingUp;
      rv = dns->AsyncResolveService(mHost, nsCString(kLookupService), nsCString(kLookupProtocol),
                                    this, kLookupFlags, getter_AddRefs(request));
      if (NS_SUCCEEDED(rv)) return rv;
    }
  }
  mConnectionState = ConnectionState::kConnecting;
  rv = SetUpTransport();
  if (NS_FAILED(rv)) mConnectionState = ConnectionState::kIdle;
  return rv;
}

nsresult imXmppSocket::OnLookupComplete(nsICancelable*, nsIDNSRecord* aRecord, nsresult aStatus) {
  if (mCandidates.AwaitingAnswers()) return OnServiceLookupComplete(false, aRecord, aStatus);
  // The domain says that it offers no XMPP service: its own address is no
  // server to try. Any other failure leaves the domain itself to try.
  if (aStatus == NS_ERROR_DNS_SERVICE_NOT_OFFERED) {
    FailBeforeTransport(aStatus);
    return aStatus;
  }
  mConnectionState = ConnectionState::kConnecting;
  nsCString text;
  if (aRecord && NS_SUCCEEDED(aRecord->GetNextAddrAsString(text))) {
    imXmppParseRecordText(text, mHost, mPort);
  }
  // Nobody but the DNS service would hear of a failure here, and the socket
  // would stay "connecting" for good: the owner is told.
  nsresult rv = SetUpTransport();
  if (NS_FAILED(rv)) FailBeforeTransport(rv);
  return rv;
}

void imXmppSocket::FailBeforeTransport(nsresult aError) {
  mConnectionState = ConnectionState::kIdle;
  if (mObserver) {
    mObserver->OnError(aError, 0);
    mObserver->OnStateChange(imIXmppSocketObserver::STATUS_CLOSED);
  }
}

nsresult imXmppSocket::SetUpTransport() {
  nsCOMPtr<nsIProxyInfo> proxy;
  nsresult rv = mListener->GetProxyInfo(getter_AddRefs(proxy));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISocketTransportService> service =
      do_GetService<nsISocketTransportService>(NS_SOCKETTRANSPORTSERVICE_CID, &rv);
  if (NS_FAILED(rv)) return rv;

  nsCString proxyType;
  if (proxy && NS_SUCCEEDED(proxy->GetType(proxyType)) && proxyType == kProxyTypeHttp) {
    mTunnelHost = mHost;
    mTunnelPort = static_cast<uint32_t>(mPort);
    proxy->GetHost(mHost);
    proxy->GetPort(&mPort);
  } else {
    mTunnelPort = 0;
  }
  ++mServersTried;
  // Through a tunnel the connection is the proxy's: a refusal or a silence
  // before it is up is the proxy's too.
  mLastServer = mTunnelPort != 0
                    ? "the HTTP proxy " + HostAndPort(mHost, mPort) + ", on the way to " +
                          HostAndPort(mTunnelHost, static_cast<int32_t>(mTunnelPort))
                    : HostAndPort(mHost, mPort);
  if (mDirectTlsServer) mLastServer += " (direct TLS)";

  PRBool useSSL = PR_FALSE;
  PRBool useXmpp10 = PR_FALSE;
  PRBool useTLS = PR_FALSE;
  // A direct-TLS server is spoken to over TLS whatever the owner's choice
  // for the others.
  if (mDirectTlsServer) {
    useSSL = PR_TRUE;
  } else {
    rv = mListener->GetUseSSL(&useSSL);
    if (NS_FAILED(rv)) return rv;
  }
  if (!useSSL) {
    rv = mListener->GetUseXmpp10(&useXmpp10);
    if (NS_FAILED(rv)) return rv;
    if (useXmpp10) {
      rv = mListener->GetUseTLS(&useTLS);
      if (NS_FAILED(rv)) return rv;
    }
  }
  // TLS from the first byte would be spoken to the proxy, which expects
  // plain HTTP: through a tunnel the transport starts plain, and TLS starts
  // once the tunnel to the server stands.
  const bool tlsInTunnel = useSSL && mTunnelPort != 0;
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
    rv = mListener->GetDomain(domain);
    if (NS_FAILED(rv)) return rv;
  }

  rv = service->CreateTransport(types, typeCount, mHost, mPort, proxy, getter_AddRefs(mTransport));
  if (NS_FAILED(rv)) return rv;
  mTunnelTls = tlsInTunnel;
  if (typeCount > 0) {
    rv = mDirectTlsServer ? PrepareDirectTls(domain) : ExpectServerName(mTransport, domain);
    if (NS_FAILED(rv)) {
      AbandonTransport();
      return rv;
    }
  }
  // A host transport that cannot order the addresses still tries them.
  if (mTryEveryServer) mTransport->SetConnectionFlags(nsISocketTransport::HAPPY_EYEBALLS);

  auto* created = new (std::nothrow) imXmppTransportListener(this, mTunnelPort != 0);
  if (!created) {
    AbandonTransport();
    return NS_ERROR_OUT_OF_MEMORY;
  }
  mTransportListener = created;

  nsCOMPtr<nsIThread> mainThread;
  rv = NS_GetMainThread(getter_AddRefs(mainThread));
  if (NS_SUCCEEDED(rv)) rv = mTransport->SetEventSink(mTransportListener, mainThread);
  if (NS_FAILED(rv)) {
    AbandonTransport();
    return rv;
  }
  if (mSecurityCallbacks) mTransport->SetSecurityCallbacks(mSecurityCallbacks);

  mNegotiation.Reset(mListener, mObserver, mStreamSink.Document(), mHash, mDirectTlsServer);

  rv = mTransport->OpenInputStream(0, 0, 0, getter_AddRefs(mInput));
  if (NS_SUCCEEDED(rv)) {
    rv = mTransport->OpenOutputStream(nsITransport::OPEN_BLOCKING, 0, 0, getter_AddRefs(mOutput));
  }
  if (NS_SUCCEEDED(rv)) {
    nsCOMPtr<nsIInputStreamPump> pump =
        do_CreateInstance<nsIInputStreamPump>(NS_INPUTSTREAMPUMP_CID, &rv);
    if (NS_SUCCEEDED(rv)) rv = pump->Init(mInput, -1, -1, 0, 0, PR_TRUE);
    if (NS_SUCCEEDED(rv)) rv = pump->AsyncRead(mTransportListener, nullptr);
  }
  if (NS_FAILED(rv)) AbandonTransport();
  return rv;
}

void imXmppSocket::AbandonTransport() {
  Close(false);
  mConnectionState = ConnectionState::kConnecting;
  mInput = nullptr;
  mOutput = nullptr;
  mTransport = nullptr;
  mTransportListener = nullptr;
}

void imXmppSocket::OnTransportConnected() {
  // A report that comes after the socket closed the connection starts
  // nothing.
  if (mConnectionState != ConnectionState::kConnecting) return;
  mConnectionState = ConnectionState::kConnected;
  // From here to the ready session a silent server ends the connection,
  // for an owner with a keep-alive.
  nsresult rv = mKeepAlive.Watch(
      nsCOMPtr<imIXmppSocketOptions>(do_QueryInterface<imIXmppSocketOptions>(mListener)));
  if (NS_FAILED(rv)) return Fail(rv);
  if (mTunnelPort != 0) {
    // The stream starts once the proxy has answered.
    rv = WriteProxyRequest();
  } else {
    // Without a parser nothing the server says could be read.
    rv = CreateParser();
    if (NS_SUCCEEDED(rv)) rv = OpenStream(true);
  }
  // An owner that disconnected from inside OnElementSent for the header
  // made the write fail: that is its close, not a failure.
  if (NS_FAILED(rv) && StreamOpen()) Fail(rv);
}
