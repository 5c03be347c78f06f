#include "HostAccount.h"

#include "LoopbackXmppServer.h"
#include "TestCertificates.h"
#include "imIXmppSocket.h"

NS_IMPL_ISUPPORTS(HostAccount, imIXmppSocketListener)

nsresult HostAccount::GetUsername(nsAString& aUsername) {
  aUsername = u"alice";
  return NS_OK;
}
nsresult HostAccount::GetPassword(nsAString& aPassword) {
  aPassword = u"secret";
  return NS_OK;
}
nsresult HostAccount::GetResource(nsAString& aResource) {
  aResource = u"desk";
  return NS_OK;
}
nsresult HostAccount::GetDomain(nsACString& aDomain) {
  // The name the test certificates are issued to.
  aDomain = TestCertificates::kServerName;
  return NS_OK;
}
nsresult HostAccount::GetDefaultPort(int32_t* aPort) {
  *aPort = 5222;
  return NS_OK;
}
nsresult HostAccount::GetServer(nsACString& aServer) {
  aServer = "127.0.0.1";
  return NS_OK;
}
nsresult HostAccount::GetServerPort(int32_t* aPort) {
  *aPort = mPort;
  return NS_OK;
}
nsresult HostAccount::GetProxyInfo(nsIProxyInfo** aProxyInfo) {
  *aProxyInfo = nullptr;
  return NS_OK;
}
nsresult HostAccount::GetUseSSL(PRBool* aResult) {
  *aResult = mDirectTls ? PR_TRUE : PR_FALSE;
  return NS_OK;
}
nsresult HostAccount::GetUseXmpp10(PRBool* aResult) {
  *aResult = PR_TRUE;
  return NS_OK;
}
nsresult HostAccount::GetUseTLS(PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}
nsresult HostAccount::GetUseAnonymous(PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}
nsresult HostAccount::GetUsePlainPassword(PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}
nsresult HostAccount::GetSkipAuthentication(PRBool* aResult) {
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMPL_ISUPPORTS(HostObserver, imIXmppSocketObserver)

nsresult HostObserver::OnReady() {
  ready = true;
  readyAt = std::chrono::steady_clock::now();
  return NS_OK;
}
nsresult HostObserver::OnDisconnected(nsresult) { return NS_OK; }
nsresult HostObserver::OnError(nsresult aError, uint32_t) {
  error = aError;
  return NS_OK;
}
nsresult HostObserver::OnResourceBound(const nsAString&) { return NS_OK; }
nsresult HostObserver::OnElementReceived(nsIDOMElement*, uint16_t aKind) {
  if (!ready || aKind != ELEMENT_KIND_TOP_LEVEL) return NS_OK;
  if (++stanzas == expected) lastAt = std::chrono::steady_clock::now();
  return NS_OK;
}
nsresult HostObserver::OnElementSent(nsIDOMElement*, uint16_t, PRBool) { return NS_OK; }
nsresult HostObserver::OnStateChange(uint32_t aState) {
  if (aState == STATUS_CLOSED) closed = true;
  return NS_OK;
}
