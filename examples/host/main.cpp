// A minimal host: loads the imservice module, creates an XMPP socket by its
// contract ID and logs in with the account given in the environment
// (EXAMPLE_JID, EXAMPLE_SERVER, EXAMPLE_PORT, EXAMPLE_CA, IMXMPP_PASSWORD).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imErrorNames.h"
#include "imIXmppSocket.h"
#include "nsIModule.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

namespace {

std::string Env(const char* aName) {
  const char* value = std::getenv(aName);
  return value ? value : "";
}

class Settings final : public imIXmppSocketListener {
 public:
  NS_DECL_ISUPPORTS
  Settings() {
    const std::string jid = Env("EXAMPLE_JID");
    mUser = jid.substr(0, jid.find('@'));
    mDomain = jid.substr(jid.find('@') + 1);
  }
  nsresult GetUsername(nsAString& a) override { return Set(a, mUser); }
  nsresult GetPassword(nsAString& a) override { return Set(a, Env("IMXMPP_PASSWORD")); }
  nsresult GetResource(nsAString& a) override { return Set(a, "example"); }
  nsresult GetDomain(nsACString& a) override {
    a = mDomain;
    return NS_OK;
  }
  nsresult GetDefaultPort(int32_t* a) override {
    *a = 5222;
    return NS_OK;
  }
  nsresult GetServer(nsACString& a) override {
    a = Env("EXAMPLE_SERVER");
    return NS_OK;
  }
  nsresult GetServerPort(int32_t* a) override {
    *a = std::atoi(Env("EXAMPLE_PORT").c_str());
    return NS_OK;
  }
  nsresult GetProxyInfo(nsIProxyInfo** a) override {
    *a = nullptr;
    return NS_OK;
  }
  nsresult GetUseSSL(PRBool* a) override { return No(a); }
  nsresult GetUseXmpp10(PRBool* a) override { return Yes(a); }
  nsresult GetUseTLS(PRBool* a) override { return Yes(a); }
  nsresult GetUseAnonymous(PRBool* a) override { return No(a); }
  nsresult GetUsePlainPassword(PRBool* a) override { return No(a); }
  nsresult GetSkipAuthentication(PRBool* a) override { return No(a); }

 private:
  ~Settings() override = default;
  static nsresult Set(nsAString& aOut, const std::string& aValue) {
    aOut = NS_ConvertUTF8toUTF16(aValue);
    return NS_OK;
  }
  static nsresult Yes(PRBool* aOut) {
    *aOut = PR_TRUE;
    return NS_OK;
  }
  static nsresult No(PRBool* aOut) {
    *aOut = PR_FALSE;
    return NS_OK;
  }
  std::string mUser;
  std::string mDomain;
};
NS_IMPL_ISUPPORTS(Settings, imIXmppSocketListener)

class Events final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS
  bool ready = false;
  bool closed = false;
  nsresult failure = NS_OK;
  nsresult OnReady() override {
    ready = true;
    return NS_OK;
  }
  nsresult OnDisconnected(nsresult) override { return NS_OK; }
  nsresult OnError(nsresult aError, uint32_t) override {
    failure = aError;
    return NS_OK;
  }
  nsresult OnResourceBound(const nsAString& aResource) override {
    std::printf("bound resource %s\n", NS_ConvertUTF16toUTF8(aResource).c_str());
    return NS_OK;
  }
  nsresult OnElementReceived(nsIDOMElement*, uint16_t) override { return NS_OK; }
  nsresult OnElementSent(nsIDOMElement*, uint16_t, PRBool) override { return NS_OK; }
  nsresult OnStateChange(uint32_t aState) override {
    std::printf("state %u\n", aState);
    if (aState == STATUS_CLOSED) closed = true;
    return NS_OK;
  }

 private:
  ~Events() override = default;
};
NS_IMPL_ISUPPORTS(Events, imIXmppSocketObserver)

}  // namespace

int main(int argc, char** argv) {
  const char* module = argc > 1 ? argv[1] : "libimservice.so";
  nsresult rv = NS_LoadModule(module);
  if (NS_FAILED(rv)) {
    std::fprintf(stderr, "cannot load %s: 0x%08x\n", module, rv);
    return 1;
  }
  NS_SetPlatformSetting("security.trust_anchors", Env("EXAMPLE_CA"));
  nsCOMPtr<imIXmppSocket> socket = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID, &rv);
  if (!socket) {
    std::fprintf(stderr, "no XMPP socket: 0x%08x\n", rv);
    return 1;
  }
  nsCOMPtr<Settings> settings = new Settings;
  nsCOMPtr<Events> events = new Events;
  rv = socket->Open(settings, events);
  if (NS_SUCCEEDED(rv)) rv = socket->Connect();
  if (NS_SUCCEEDED(rv)) {
    NS_ProcessEventsUntil([&] { return events->ready || events->closed; },
                          std::chrono::seconds(30));
  }
  if (!events->ready) {
    // A refused connection, an untrusted certificate, a wrong password:
    // every failure reaches OnError with its own code.
    const nsresult why = NS_FAILED(rv) ? rv : events->failure;
    std::fprintf(stderr, "no session: %s\n", IM_DescribeResult(why).c_str());
    return 1;
  }
  std::printf("logged in\n");
  socket->Disconnect();
  NS_ProcessEventsUntil([&] { return events->closed; }, std::chrono::seconds(5));
  return 0;
}
