// The DNS service: service (SRV) lookups on c-ares, answered on the main
// thread.
#include <charconv>
#include <chrono>
#include <string_view>

#include "nsDNSServiceRequest.h"
#include "nsIDNSService.h"
#include "nsIThread.h"
#include "nsPlatformComponents.h"
#include "nsPlatformSettings.h"

namespace {

constexpr char kTimeoutSetting[] = "network.dns.timeout_ms";
// c-ares alone would retry a silent server for more than a minute.
constexpr std::chrono::milliseconds kDefaultLookupLimit{10000};
constexpr size_t kMaxNameLength = 253;
constexpr size_t kMaxLabelLength = 63;

// Letters, digits, "-" and "_" (service labels begin with one), 1 to 63 of
// them.
bool IsLabel(std::string_view aLabel) {
  if (aLabel.empty() || aLabel.size() > kMaxLabelLength) return false;
  for (const char c : aLabel) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

// Labels joined by single dots, at most 253 bytes, with or without the
// trailing dot of the root.
bool IsDomainName(std::string_view aName) {
  if (!aName.empty() && aName.back() == '.') aName.remove_suffix(1);
  if (aName.empty() || aName.size() > kMaxNameLength) return false;
  while (true) {
    const size_t dot = aName.find('.');
    if (!IsLabel(aName.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    aName.remove_prefix(dot + 1);
  }
}

std::chrono::milliseconds LookupLimit() {
  const std::string text = NS_GetPlatformSetting(kTimeoutSetting, "");
  const char* last = text.data() + text.size();
  uint32_t milliseconds = 0;
  auto [end, error] = std::from_chars(text.data(), last, milliseconds);
  if (error != std::errc() || end != last || milliseconds == 0) return kDefaultLookupLimit;
  return std::chrono::milliseconds(milliseconds);
}

class nsDNSService final : public nsIDNSService {
 public:
  NS_DECL_ISUPPORTS

  nsresult AsyncResolve(const nsACString& aHost, uint32_t aFlags, nsIDNSListener* aListener,
                        nsICancelable** aRequest) override;
  nsresult AsyncResolveService(const nsACString& aDomain, const nsACString& aService,
                               const nsACString& aProtocol, nsIDNSListener* aListener,
                               uint32_t aFlags, nsICancelable** aRequest) override;

 private:
  ~nsDNSService() override = default;
};

NS_IMPL_ISUPPORTS(nsDNSService, nsIDNSService)

nsresult nsDNSService::AsyncResolve(const nsACString&, uint32_t, nsIDNSListener*, nsICancelable**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

nsresult nsDNSService::AsyncResolveService(const nsACString& aDomain, const nsACString& aService,
                                           const nsACString& aProtocol, nsIDNSListener* aListener,
                                           uint32_t, nsICancelable** aRequest) {
  if (!aListener || !aRequest) return NS_ERROR_NULL_POINTER;
  *aRequest = nullptr;
  if (!NS_IsMainThread()) return NS_ERROR_UNEXPECTED;
  if (!IsLabel(aService) || !IsLabel(aProtocol) || !IsDomainName(aDomain)) {
    return NS_ERROR_INVALID_ARG;
  }
  const std::string name = "_" + aService + "._" + aProtocol + "." + aDomain;
  if (!IsDomainName(name)) return NS_ERROR_INVALID_ARG;
  return NS_StartServiceLookup(name, aListener, LookupLimit(), aRequest);
}

}  // namespace

nsresult NS_NewDNSService(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsDNSService> service = new nsDNSService;
  return service->QueryInterface(aIID, aResult);
}
