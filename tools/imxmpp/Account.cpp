#include "Account.h"

namespace {
constexpr int32_t kClientPort = 5222;
constexpr int32_t kDirectTlsPort = 5223;

class HttpProxy final : public nsIProxyInfo {
 public:
  HttpProxy(std::string aHost, int32_t aPort) : mHost(std::move(aHost)), mPort(aPort) {}
  NS_DECL_ISUPPORTS
  nsresult GetHost(nsACString& aHost) override {
    aHost = mHost;
    return NS_OK;
  }
  nsresult GetPort(int32_t* aPort) override {
    *aPort = mPort;
    return NS_OK;
  }
  nsresult GetType(nsACString& aType) override {
    aType = "http";
    return NS_OK;
  }

 private:
  ~HttpProxy() override = default;
  std::string mHost;
  int32_t mPort;
};
NS_IMPL_ISUPPORTS(HttpProxy, nsIProxyInfo)
}  // namespace

NS_IMPL_ISUPPORTS(Account, imIXmppSocketListener, imIXmppSocketOptions)

Account::Account(const Options& aOptions, std::string aPassword)
    : mOptions(aOptions), mPassword(std::move(aPassword)) {
  const std::string jid = aOptions.jid.substr(0, aOptions.jid.find('/'));
  const size_t at = jid.find('@');
  mUser = at == std::string::npos ? "" : jid.substr(0, at);
  mDomain = at == std::string::npos ? jid : jid.substr(at + 1);
  mBareJid = mUser.empty() ? mDomain : mUser + "@" + mDomain;
  if (!aOptions.proxy.empty()) {
    const size_t colon = aOptions.proxy.rfind(':');
    mProxy = new HttpProxy(aOptions.proxy.substr(0, colon),
                           std::atoi(aOptions.proxy.c_str() + colon + 1));
  }
}

nsresult Account::GetUsername(nsAString& aUsername) {
  aUsername = NS_ConvertUTF8toUTF16(mUser);
  return NS_OK;
}
nsresult Account::GetPassword(nsAString& aPassword) {
  aPassword = NS_ConvertUTF8toUTF16(mPassword);
  return NS_OK;
}
nsresult Account::GetResource(nsAString& aResource) {
  aResource = NS_ConvertUTF8toUTF16(mOptions.resource);
  return NS_OK;
}
nsresult Account::GetDomain(nsACString& aDomain) {
  aDomain = mDomain;
  return NS_OK;
}
nsresult Account::GetDefaultPort(int32_t* aPort) {
  *aPort = mOptions.ssl ? kDirectTlsPort : kClientPort;
  return NS_OK;
}
nsresult Account::GetServer(nsACString& aServer) {
  aServer = mOptions.server;
  return NS_OK;
}
nsresult Account::GetServerPort(int32_t* aPort) {
  *aPort = mOptions.port;
  return NS_OK;
}
nsresult Account::GetProxyInfo(nsIProxyInfo** aProxyInfo) {
  nsCOMPtr<nsIProxyInfo> proxy = mProxy;
  proxy.forget(aProxyInfo);
  return NS_OK;
}
nsresult Account::GetUseSSL(PRBool* aResult) {
  *aResult = mOptions.ssl;
  return NS_OK;
}
nsresult Account::GetUseXmpp10(PRBool* aResult) {
  *aResult = !mOptions.legacy;
  return NS_OK;
}
nsresult Account::GetUseTLS(PRBool* aResult) {
  *aResult = !mOptions.noTls && !mOptions.ssl;
  return NS_OK;
}
nsresult Account::GetUseAnonymous(PRBool* aResult) {
  *aResult = mOptions.anonymous;
  return NS_OK;
}
nsresult Account::GetUsePlainPassword(PRBool* aResult) {
  *aResult = mOptions.plainPassword;
  return NS_OK;
}
nsresult Account::GetSkipAuthentication(PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}

nsresult Account::GetSaslMechanisms(nsACString& aMechanisms) {
  aMechanisms = mOptions.mechanisms;
  return NS_OK;
}
nsresult Account::GetTryEveryServer(PRBool* aResult) {
  *aResult = PR_TRUE;
  return NS_OK;
}
nsresult Account::GetUseDirectTls(PRBool* aResult) {
  *aResult = PR_TRUE;
  return NS_OK;
}
nsresult Account::GetKeepAliveInterval(uint32_t* aSeconds) {
  *aSeconds = static_cast<uint32_t>(mOptions.keepAliveSeconds);
  return NS_OK;
}
// Half the interval for the answer, at least a second.
nsresult Account::GetKeepAliveTimeout(uint32_t* aSeconds) {
  *aSeconds = static_cast<uint32_t>(mOptions.keepAliveSeconds + 1) / 2;
  return NS_OK;
}
