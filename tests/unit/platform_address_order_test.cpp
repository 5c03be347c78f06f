#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsAddressOrder.h"

namespace {

std::vector<asio::ip::tcp::endpoint> Addresses(const std::vector<std::string>& aTexts) {
  std::vector<asio::ip::tcp::endpoint> addresses;
  for (const std::string& text : aTexts) {
    addresses.emplace_back(asio::ip::make_address(text), 5222);
  }
  return addresses;
}

std::vector<std::string> Texts(const std::vector<asio::ip::tcp::endpoint>& aAddresses) {
  std::vector<std::string> texts;
  for (const auto& address : aAddresses) texts.push_back(address.address().to_string());
  return texts;
}

TEST(AddressOrder, FamiliesTakeTurns) {
  struct Case {
    const char* name;
    std::vector<std::string> resolved;
    std::vector<std::string> tried;
  };
  const Case cases[] = {
      {"IPv6 first, as RFC 6724 sorts them",
       {"2001:db8::1", "2001:db8::2", "192.0.2.1", "192.0.2.2"},
       {"2001:db8::1", "192.0.2.1", "2001:db8::2", "192.0.2.2"}},
      {"IPv4 first keeps its lead",
       {"192.0.2.1", "2001:db8::1", "2001:db8::2"},
       {"192.0.2.1", "2001:db8::1", "2001:db8::2"}},
      {"the family with more addresses finishes alone",
       {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"},
       {"2001:db8::1", "192.0.2.1", "192.0.2.2", "192.0.2.3"}},
      {"one family only is left as it is",
       {"192.0.2.3", "192.0.2.1", "192.0.2.2"},
       {"192.0.2.3", "192.0.2.1", "192.0.2.2"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.tried, Texts(NS_InterleaveAddressFamilies(Addresses(c.resolved)))) << c.name;
  }
}

}  // namespace
