// Makes socket transports: checks the socket types and the proxy, and leaves
// everything else to the transport.
#include <cstring>

#include "nsDescriptorLimit.h"
#include "nsPlatformComponents.h"
#include "nsSocketTransport.h"

namespace {

constexpr char kTypeSsl[] = "ssl";
constexpr char kTypeStartTls[] = "starttls";
constexpr char kProxyTypeHttp[] = "http";

class nsSocketTransportService final : public nsISocketTransportService {
 public:
  NS_DECL_ISUPPORTS

  nsresult CreateTransport(const char** aTypes, uint32_t aTypeCount, const nsACString& aHost,
                           int32_t aPort, nsIProxyInfo* aProxyInfo,
                           nsISocketTransport** aResult) override;

 private:
  ~nsSocketTransportService() override = default;
};

NS_IMPL_ISUPPORTS(nsSocketTransportService, nsISocketTransportService)

nsresult nsSocketTransportService::CreateTransport(const char** aTypes, uint32_t aTypeCount,
                                                   const nsACString& aHost, int32_t aPort,
                                                   nsIProxyInfo* aProxyInfo,
                                                   nsISocketTransport** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aTypeCount > 0 && !aTypes) return NS_ERROR_NULL_POINTER;
  if (aPort <= 0 || aPort > 65535) return NS_ERROR_INVALID_ARG;

  auto security = nsSocketTransport::Security::None;
  for (uint32_t i = 0; i < aTypeCount; ++i) {
    const char* type = aTypes[i];
    if (!type) return NS_ERROR_NULL_POINTER;
    auto named = nsSocketTransport::Security::None;
    if (std::strcmp(type, kTypeSsl) == 0) {
      named = nsSocketTransport::Security::Ssl;
    } else if (std::strcmp(type, kTypeStartTls) == 0) {
      named = nsSocketTransport::Security::StartTls;
    } else {
      return NS_ERROR_UNKNOWN_SOCKET_TYPE;
    }
    // TLS from the first byte and TLS on request exclude each other.
    if (security != nsSocketTransport::Security::None && security != named) {
      return NS_ERROR_INVALID_ARG;
    }
    security = named;
  }

  // The owner tunnels through an HTTP proxy itself and gives its address
  // here; any other kind would need the transport to speak its protocol.
  nsresult proxyFailure = NS_OK;
  if (aProxyInfo) {
    nsCString proxyType;
    if (NS_FAILED(aProxyInfo->GetType(proxyType)) || proxyType != kProxyTypeHttp) {
      proxyFailure = NS_ERROR_UNKNOWN_PROXY_TYPE;
    }
  }

  nsCOMPtr<nsISocketTransport> transport =
      new nsSocketTransport(aHost, static_cast<uint16_t>(aPort), security, proxyFailure);
  *aResult = transport.forget();
  return NS_OK;
}

}  // namespace

nsresult NS_NewSocketTransportService(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // A process that makes connections may make many: the first service is
  // the network's start.
  NS_RaiseDescriptorLimitOnce();
  nsCOMPtr<nsSocketTransportService> service = new nsSocketTransportService;
  return service->QueryInterface(aIID, aResult);
}
