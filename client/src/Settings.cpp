#include "imclient/Settings.h"

#include "nsPlatformSettings.h"

namespace imclient {

namespace {

constexpr int32_t kClientPort = 5222;
constexpr int32_t kDirectTlsPort = 5223;
constexpr char kHttp[] = "http";
constexpr char kTrustAnchors[] = "security.trust_anchors";
constexpr char kConnectTimeout[] = "network.connect_timeout_ms";

class HttpProxy final : public nsIProxyInfo {
 public:
  NS_DECL_ISUPPORTS
  HttpProxy(std::string aHost, int32_t aPort) : mHost(std::move(aHost)), mPort(aPort) {}

  nsresult GetHost(nsACString& aHost) override {
    aHost = mHost;
    return NS_OK;
  }
  nsresult GetPort(int32_t* aPort) override {
    *aPort = mPort;
    return NS_OK;
  }
  nsresult GetType(nsACString& aType) override {
    aType = kHttp;
    return NS_OK;
  }

 private:
  ~HttpProxy() override = default;
  std::string mHost;
  int32_t mPort;
};
NS_IMPL_ISUPPORTS(HttpProxy, nsIProxyInfo)

nsresult Answer(PRBool* aResult, bool aValue) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = aValue ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

template <class Number>
nsresult Answer(Number* aResult, Number aValue) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = aValue;
  return NS_OK;
}

nsresult Answer(nsAString& aResult, const std::string& aValue) {
  aResult = NS_ConvertUTF8toUTF16(aValue);
  return NS_OK;
}

nsresult Answer(nsACString& aResult, const std::string& aValue) {
  aResult = aValue;
  return NS_OK;
}

}  // namespace

NS_IMPL_ISUPPORTS(Settings, imIXmppSocketListener, imIXmppSocketOptions)

Settings::Settings(Jid aAccount, std::string aPassword)
    : mAccount(std::move(aAccount)),
      mPassword(std::move(aPassword)),
      mResource(mAccount.Resource()) {}

Settings::~Settings() = default;

void Settings::SetServer(std::string aHost, int32_t aPort) {
  mServer = std::move(aHost);
  mServerPort = aPort;
}

void Settings::SetHttpProxy(std::string aHost, int32_t aPort) {
  mProxy = aHost.empty() ? nullptr : new HttpProxy(std::move(aHost), aPort);
}

void Settings::SetKeepAlive(std::chrono::seconds aInterval, std::chrono::seconds aTimeout) {
  mKeepAliveInterval = aInterval;
  mKeepAliveTimeout = aTimeout;
}

void Settings::ApplyPlatformSettings() const {
  if (!mTrustAnchors.empty()) NS_SetPlatformSetting(kTrustAnchors, mTrustAnchors);
  if (mConnectTimeout.count() > 0) {
    NS_SetPlatformSetting(kConnectTimeout, std::to_string(mConnectTimeout.count()));
  }
}

nsresult Settings::GetUsername(nsAString& aUsername) {
  return Answer(aUsername, mAnonymous ? std::string() : mAccount.Local());
}

nsresult Settings::GetPassword(nsAString& aPassword) {
  return Answer(aPassword, mAnonymous ? std::string() : mPassword);
}

nsresult Settings::GetResource(nsAString& aResource) { return Answer(aResource, mResource); }

// The domain is looked up in DNS, checked against the certificate and sent
// in the stream header: the ASCII form serves all three.
nsresult Settings::GetDomain(nsACString& aDomain) {
  return Answer(aDomain, mAccount.DomainAscii());
}

nsresult Settings::GetDefaultPort(int32_t* aPort) {
  return Answer(aPort, mTls == Tls::kDirect ? kDirectTlsPort : kClientPort);
}

nsresult Settings::GetServer(nsACString& aServer) { return Answer(aServer, mServer); }

nsresult Settings::GetServerPort(int32_t* aPort) { return Answer(aPort, mServerPort); }

nsresult Settings::GetProxyInfo(nsIProxyInfo** aProxyInfo) {
  if (!aProxyInfo) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIProxyInfo> proxy = mProxy;
  proxy.forget(aProxyInfo);
  return NS_OK;
}

nsresult Settings::GetUseSSL(PRBool* aResult) { return Answer(aResult, mTls == Tls::kDirect); }

nsresult Settings::GetUseXmpp10(PRBool* aResult) { return Answer(aResult, !mLegacy); }

// TLS from the first byte needs no STARTTLS, and the socket counts that
// stream as encrypted.
nsresult Settings::GetUseTLS(PRBool* aResult) { return Answer(aResult, mTls == Tls::kRequired); }

nsresult Settings::GetUseAnonymous(PRBool* aResult) { return Answer(aResult, mAnonymous); }

nsresult Settings::GetUsePlainPassword(PRBool* aResult) { return Answer(aResult, mPlainPassword); }

nsresult Settings::GetSkipAuthentication(PRBool* aResult) { return Answer(aResult, false); }

nsresult Settings::GetSaslMechanisms(nsACString& aMechanisms) {
  return Answer(aMechanisms, mMechanisms);
}

nsresult Settings::GetTryEveryServer(PRBool* aResult) { return Answer(aResult, true); }

nsresult Settings::GetUseDirectTls(PRBool* aResult) { return Answer(aResult, true); }

nsresult Settings::GetKeepAliveInterval(uint32_t* aSeconds) {
  return Answer(aSeconds, static_cast<uint32_t>(mKeepAliveInterval.count()));
}

nsresult Settings::GetKeepAliveTimeout(uint32_t* aSeconds) {
  return Answer(aSeconds, static_cast<uint32_t>(mKeepAliveTimeout.count()));
}

}  // namespace imclient
