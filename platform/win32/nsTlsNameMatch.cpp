#include "nsTlsNameMatch.h"

#include <asio/ip/address.hpp>
#include <string_view>

namespace {

char Lower(char aChar) {
  return aChar >= 'A' && aChar <= 'Z' ? static_cast<char>(aChar - 'A' + 'a') : aChar;
}

bool SameText(std::string_view aLeft, std::string_view aRight) {
  if (aLeft.size() != aRight.size()) return false;
  for (size_t i = 0; i < aLeft.size(); ++i) {
    if (Lower(aLeft[i]) != Lower(aRight[i])) return false;
  }
  return true;
}

bool HostMatches(std::string_view aPattern, std::string_view aHost) {
  if (aPattern.empty() || aHost.empty()) return false;
  if (aPattern.substr(0, 2) != "*.") return SameText(aPattern, aHost);
  // The rest must name a domain below a public one: "*.example.com", never
  // "*.com".
  const std::string_view parent = aPattern.substr(2);
  const size_t dot = parent.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == parent.size()) return false;
  const size_t first = aHost.find('.');
  // The star covers exactly one label, which cannot be empty.
  if (first == std::string_view::npos || first == 0) return false;
  return SameText(parent, aHost.substr(first + 1));
}

}  // namespace

bool NS_CertificateNamesMatch(const nsCertificateNames& aNames, const std::string& aServerName) {
  asio::error_code notAnAddress;
  const asio::ip::address address = asio::ip::make_address(aServerName, notAnAddress);
  if (!notAnAddress) {
    std::string bytes;
    if (address.is_v4()) {
      const auto v4 = address.to_v4().to_bytes();
      bytes.assign(v4.begin(), v4.end());
    } else {
      const auto v6 = address.to_v6().to_bytes();
      bytes.assign(v6.begin(), v6.end());
    }
    for (const std::string& candidate : aNames.ipAddresses) {
      if (candidate == bytes) return true;
    }
    return false;
  }
  if (aNames.dnsNames.empty()) return HostMatches(aNames.commonName, aServerName);
  for (const std::string& candidate : aNames.dnsNames) {
    if (HostMatches(candidate, aServerName)) return true;
  }
  return false;
}
