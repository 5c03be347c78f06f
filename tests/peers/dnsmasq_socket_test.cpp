// The XMPP socket with no configured server: the server lookup answered by
// dnsmasq on 127.0.0.1 leads it to a scripted server at the record's target
// and port, and a lookup that nobody answers still ends.
#include <gtest/gtest.h>

#include "DnsmasqPeer.h"
#include "PeerClient.h"
#include "SilentUdpServer.h"
#include "nsPlatformSettings.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTrustAnchors[] = "security.trust_anchors";
constexpr char kDnsServer[] = "network.dns.server";
constexpr char kDnsTimeout[] = "network.dns.timeout_ms";

class DnsmasqXmppSocket : public ::testing::Test {
 protected:
  void SetUp() override { NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile); }

  void TearDown() override {
    NS_ClearPlatformSetting(kTrustAnchors);
    NS_ClearPlatformSetting(kDnsServer);
    NS_ClearPlatformSetting(kDnsTimeout);
  }

  // dnsmasq answering the "xmpp-client" lookup of example.test with
  // localhost at `aTargetPort`, and the DNS service pointed at it.
  void StartDnsmasq(uint16_t aTargetPort) {
    std::string error;
    // The transport resolves the target through the system, which knows
    // localhost without asking any DNS server.
    ASSERT_TRUE(mDnsmasq.Start({"--srv-host=_xmpp-client._tcp.example.test,localhost," +
                                std::to_string(aTargetPort) + ",10,10"},
                               error))
        << error;
    NS_SetPlatformSetting(kDnsServer, mDnsmasq.Address());
  }

  std::string ReadLog() const { return mDnsmasq.ReadLog(); }

  DnsmasqPeer mDnsmasq;
  PeerClient s;
};

class DnsmasqXmppSocketRecord : public DnsmasqXmppSocket,
                                public ::testing::WithParamInterface<bool> {};

// The record's port is followed, not the default one; under TLS the
// certificate is checked against the domain, not against localhost.
TEST_P(DnsmasqXmppSocketRecord, ConnectsToTheRecordsTargetAndPort) {
  const bool ssl = GetParam();
  ScriptedServer server("127.0.0.1", {PeerClient::StreamThenEnd(ssl)});
  ASSERT_NO_FATAL_FAILURE(StartDnsmasq(server.Port()));
  s.listener->defaultPort = PeerProcess::FreeLoopbackPort();
  s.listener->useSSL = ssl ? PR_TRUE : PR_FALSE;
  ASSERT_EQ(NS_OK, s.Open());

  ASSERT_EQ(NS_OK, s.socket->Connect());

  EXPECT_EQ(PeerClient::kStreamedAndEnded, s.RunUntilClosed()) << ReadLog();
  PeerClient::ExpectScriptsPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Dnsmasq, DnsmasqXmppSocketRecord, ::testing::Bool(),
                         [](const auto& aInfo) { return aInfo.param ? "Ssl" : "Plain"; });

// A DNS server that takes the query and never answers: the lookup fails at
// its time limit and the socket tries the domain itself at the default
// port, where nothing listens. The domain is localhost so that this try
// stays on this machine.
TEST_F(DnsmasqXmppSocket, UnansweredLookupEndsWithAClearStatus) {
  SilentUdpServer silent;
  ASSERT_NE(0, silent.Port());
  NS_SetPlatformSetting(kDnsServer, silent.Address());
  NS_SetPlatformSetting(kDnsTimeout, "500");
  s.listener->domain = "localhost";
  s.listener->defaultPort = PeerProcess::FreeLoopbackPort();
  ASSERT_EQ(NS_OK, s.Open());

  ASSERT_EQ(NS_OK, s.socket->Connect());
  EXPECT_TRUE(s.observer->events.empty());

  EXPECT_EQ((PeerClient::Events{"state 2", "state 3", "error 0x804b000d", "disconnected 0x804b000d",
                                "state 0"}),
            s.RunUntilClosed());
}

}  // namespace
