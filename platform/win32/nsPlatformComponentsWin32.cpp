// The platform's components on Windows builds: the network on Winsock,
// Schannel and DnsQuery, and the proxy object manager.
#include "nsIDNSService.h"
#include "nsIProxyObjectManager.h"
#include "nsIRequest.h"
#include "nsISocketTransport.h"
#include "nsPlatformComponents.h"

namespace {
constexpr nsCID kDNSServiceCID = nsID::Parse("13b8c5ed-0503-4cbf-af69-e76a2e17f39d");
}  // namespace

void NS_RegisterPlatformComponents() {
  NS_RegisterComponent(NS_SOCKETTRANSPORTSERVICE_CID, nullptr, NS_NewSocketTransportService);
  NS_RegisterComponent(NS_INPUTSTREAMPUMP_CID, nullptr, NS_NewInputStreamPump);
  NS_RegisterComponent(kDNSServiceCID, NS_DNSSERVICE_CONTRACTID, NS_NewDNSService);
  NS_RegisterComponent(NS_PROXYOBJECTMANAGER_CID, NS_XPCOMPROXY_CONTRACTID,
                       NS_NewProxyObjectManager);
}
