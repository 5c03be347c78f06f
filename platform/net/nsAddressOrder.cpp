#include "nsAddressOrder.h"

std::vector<asio::ip::tcp::endpoint> NS_InterleaveAddressFamilies(
    const std::vector<asio::ip::tcp::endpoint>& aAddresses) {
  if (aAddresses.empty()) return {};
  const bool firstIsV6 = aAddresses.front().address().is_v6();
  std::vector<asio::ip::tcp::endpoint> first;
  std::vector<asio::ip::tcp::endpoint> second;
  for (const asio::ip::tcp::endpoint& address : aAddresses) {
    (address.address().is_v6() == firstIsV6 ? first : second).push_back(address);
  }
  std::vector<asio::ip::tcp::endpoint> ordered;
  ordered.reserve(aAddresses.size());
  for (size_t i = 0; i < first.size() || i < second.size(); ++i) {
    if (i < first.size()) ordered.push_back(first[i]);
    if (i < second.size()) ordered.push_back(second[i]);
  }
  return ordered;
}
