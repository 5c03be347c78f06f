// The name check of the Schannel backend, which must judge names as the
// OpenSSL backend does: DNS names before the common name, one whole
// leftmost label for a star, addresses only against addresses.
#include <gtest/gtest.h>

#include "nsTlsNameMatch.h"

namespace {

const std::string kLoopback4("\x7f\x00\x00\x01", 4);
const std::string kLoopback6 = std::string(15, '\0') + "\x01";

struct NameCase {
  const char* name;
  nsCertificateNames names;
  const char* serverName;
  bool matches;
};

void PrintTo(const NameCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TlsNameMatchTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(TlsNameMatchTest, JudgesLikeTheOpenSslBackend) {
  const NameCase& c = GetParam();
  EXPECT_EQ(c.matches, NS_CertificateNamesMatch(c.names, c.serverName));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TlsNameMatchTest,
    ::testing::Values(
        NameCase{"ExactDnsName", {{"example.test"}, {}, ""}, "example.test", true},
        NameCase{"CaseDoesNotCount", {{"Example.TEST"}, {}, ""}, "example.test", true},
        NameCase{"AnyOfSeveral", {{"a.test", "example.test"}, {}, ""}, "example.test", true},
        NameCase{"OtherName", {{"other.test"}, {}, ""}, "example.test", false},
        NameCase{"SuffixIsNotEnough", {{"ample.test"}, {}, ""}, "example.test", false},
        NameCase{"CommonNameWithoutDnsNames", {{}, {}, "example.test"}, "example.test", true},
        NameCase{"CommonNameIgnoredBesideDnsNames",
                 {{"other.test"}, {}, "example.test"},
                 "example.test",
                 false},
        NameCase{"StarCoversOneLabel", {{"*.example.test"}, {}, ""}, "xmpp.example.test", true},
        NameCase{"StarNotTwoLabels", {{"*.example.test"}, {}, ""}, "a.b.example.test", false},
        NameCase{"StarNotTheParent", {{"*.example.test"}, {}, ""}, "example.test", false},
        NameCase{"StarNotEmpty", {{"*.example.test"}, {}, ""}, ".example.test", false},
        NameCase{"StarNotBelowATopLevelDomain", {{"*.test"}, {}, ""}, "example.test", false},
        NameCase{"PartialStarRefused", {{"x*.example.test"}, {}, ""}, "xy.example.test", false},
        NameCase{"StarInCommonName", {{}, {}, "*.example.test"}, "xmpp.example.test", true},
        NameCase{"AddressAgainstAddresses", {{}, {kLoopback4}, ""}, "127.0.0.1", true},
        NameCase{"IPv6AddressAgainstAddresses", {{}, {kLoopback6}, ""}, "::1", true},
        NameCase{"AddressNotAgainstDnsNames", {{"127.0.0.1"}, {}, ""}, "127.0.0.1", false},
        NameCase{"AddressNotAgainstCommonName", {{}, {}, "127.0.0.1"}, "127.0.0.1", false},
        NameCase{"OtherAddress", {{}, {kLoopback4}, ""}, "127.0.0.2", false},
        NameCase{"HostNotAgainstAddresses", {{}, {kLoopback4}, ""}, "localhost", false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
