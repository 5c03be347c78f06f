// The platform's components on Windows builds, which carry only the pieces
// that need no Expat, OpenSSL, c-ares or Asio: the proxy object manager.
#include "nsIProxyObjectManager.h"
#include "nsPlatformComponents.h"

void NS_RegisterPlatformComponents() {
  NS_RegisterComponent(NS_PROXYOBJECTMANAGER_CID, NS_XPCOMPROXY_CONTRACTID,
                       NS_NewProxyObjectManager);
}
