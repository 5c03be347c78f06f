// One service (SRV) lookup on Windows builds, through DnsQuery. DnsQuery
// waits, so it runs on a thread of its own and hands its outcome to the
// main thread's loop; the request, its listener and the loop's timer stay
// on the main thread (nsDNSServiceRequestBase).
#include <winsock2.h>
// After winsock2.h, which they need.
#include <windns.h>
#include <ws2tcpip.h>

#include <asio/ip/address.hpp>
#include <asio/post.hpp>
#include <charconv>
#include <memory>
#include <thread>
#include <vector>

#include "nsDNSServiceRequestBase.h"
#include "nsMainLoopAsio.h"
#include "nsPlatformSettings.h"
#include "nsSrvChoice.h"

namespace {

constexpr char kServerSetting[] = "network.dns.server";
// DnsQuery's list of servers has addresses only: they are asked on the
// DNS port.
constexpr uint16_t kDnsPort = 53;

nsresult StatusOf(DNS_STATUS aStatus) {
  switch (aStatus) {
    case DNS_ERROR_RCODE_NAME_ERROR:
    case DNS_INFO_NO_RECORDS:
      return NS_ERROR_UNKNOWN_HOST;
    case ERROR_TIMEOUT:
    case WSAETIMEDOUT:
      return NS_ERROR_NET_TIMEOUT;
    case DNS_ERROR_RCODE_REFUSED:
    case WSAECONNREFUSED:
      return NS_ERROR_CONNECTION_REFUSED;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return NS_ERROR_OUT_OF_MEMORY;
    default:
      return NS_ERROR_FAILURE;
  }
}

// The servers of the "network.dns.server" setting, the same
// comma-separated "address[:port]" list as on the c-ares backend. Only IPv4
// addresses on the DNS port can be given to DnsQuery; anything else is
// refused.
bool ParseServers(const std::string& aText, std::vector<IP4_ADDRESS>& aServers) {
  size_t from = 0;
  while (from <= aText.size()) {
    size_t comma = aText.find(',', from);
    if (comma == std::string::npos) comma = aText.size();
    std::string entry = aText.substr(from, comma - from);
    from = comma + 1;
    const size_t colon = entry.find(':');
    if (colon != std::string::npos) {
      const std::string port = entry.substr(colon + 1);
      uint16_t number = 0;
      auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
      if (error != std::errc() || end != port.data() + port.size() || number != kDnsPort) {
        return false;
      }
      entry.resize(colon);
    }
    asio::error_code invalid;
    const asio::ip::address_v4 address = asio::ip::make_address_v4(entry, invalid);
    if (invalid) return false;
    const auto bytes = address.to_bytes();
    IP4_ADDRESS wire = 0;
    std::memcpy(&wire, bytes.data(), sizeof wire);
    aServers.push_back(wire);
  }
  return !aServers.empty();
}

// What the lookup's thread found.
struct Outcome {
  nsresult status = NS_OK;
  std::vector<nsSrvTarget> records;
};

Outcome Lookup(const std::string& aName, const std::vector<IP4_ADDRESS>& aServers) {
  // IP4_ARRAY ends in a one-element array that the list runs over.
  std::vector<DWORD> list(1 + std::max<size_t>(aServers.size(), 1));
  list[0] = static_cast<DWORD>(aServers.size());
  std::copy(aServers.begin(), aServers.end(), list.begin() + 1);
  PDNS_RECORD records = nullptr;
  const DNS_STATUS status = DnsQuery_A(
      aName.c_str(), DNS_TYPE_SRV, DNS_QUERY_BYPASS_CACHE,
      aServers.empty() ? nullptr : reinterpret_cast<PIP4_ARRAY>(list.data()), &records, nullptr);
  Outcome outcome;
  if (status != ERROR_SUCCESS) {
    outcome.status = StatusOf(status);
    return outcome;
  }
  for (const DNS_RECORDA* record = reinterpret_cast<const DNS_RECORDA*>(records); record;
       record = record->pNext) {
    if (record->wType != DNS_TYPE_SRV || record->Flags.S.Section != DnsSectionAnswer) continue;
    const DNS_SRV_DATAA& srv = record->Data.SRV;
    outcome.records.push_back(
        {srv.pNameTarget ? srv.pNameTarget : "", srv.wPort, srv.wPriority, srv.wWeight});
  }
  DnsRecordListFree(records, DnsFreeRecordList);
  if (outcome.records.empty()) outcome.status = NS_ERROR_UNKNOWN_HOST;
  return outcome;
}

class nsDNSServiceRequest;

// Shared by the request and its thread; `request` is read and cleared on
// the main thread only, so an outcome that comes after the answer finds
// nobody.
struct Link {
  nsDNSServiceRequest* request = nullptr;
};

class nsDNSServiceRequest final : public nsDNSServiceRequestBase {
 public:
  explicit nsDNSServiceRequest(nsIDNSListener* aListener)
      : nsDNSServiceRequestBase(aListener), mLink(std::make_shared<Link>()) {}

  nsresult Start(const std::string& aName, std::chrono::milliseconds aLimit) override;

  void OnOutcome(const Outcome& aOutcome);

 private:
  ~nsDNSServiceRequest() override = default;

  void LetGo() override { mLink->request = nullptr; }

  std::shared_ptr<Link> mLink;
};

nsresult nsDNSServiceRequest::Start(const std::string& aName, std::chrono::milliseconds aLimit) {
  std::vector<IP4_ADDRESS> servers;
  const std::string setting = NS_GetPlatformSetting(kServerSetting, "");
  if (!setting.empty() && !ParseServers(setting, servers)) return NS_ERROR_FAILURE;
  ArmDeadline(aLimit);
  mLink->request = this;
  try {
    std::thread([link = mLink, aName, servers] {
      Outcome outcome = Lookup(aName, servers);
      asio::post(NS_GetMainLoop(), [link, outcome = std::move(outcome)] {
        if (link->request) link->request->OnOutcome(outcome);
      });
    }).detach();
  } catch (const std::system_error&) {
    mLink->request = nullptr;
    DisarmDeadline();
    return NS_ERROR_FAILURE;
  }
  return NS_OK;
}

void nsDNSServiceRequest::OnOutcome(const Outcome& aOutcome) {
  if (Finished()) return;
  if (NS_FAILED(aOutcome.status)) {
    Finish(aOutcome.status);
    return;
  }
  FinishWithRecords(aOutcome.records);
}

}  // namespace

nsDNSServiceRequestBase* NS_CreateServiceLookup(nsIDNSListener* aListener) {
  return new nsDNSServiceRequest(aListener);
}
