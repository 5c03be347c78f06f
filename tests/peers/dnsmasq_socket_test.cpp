// The XMPP socket with no configured server: the server lookup answered by
// dnsmasq on 127.0.0.1 leads it to a scripted server at the record's target
// and port, a lookup that nobody answers still ends, and an answer with
// more servers than make sense is tried only so far.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "DnsmasqPeer.h"
#include "PeerClient.h"
#include "SilentUdpServer.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppServerCandidates.h"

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

  // Unanswered, the lookup leaves the domain itself at the default port.
  const std::string server = "localhost:" + std::to_string(s.listener->defaultPort);
  EXPECT_EQ((PeerClient::Events{"state 2", "state 3", "detail 0x804b000d " + server,
                                "error 0x804b000d", "disconnected 0x804b000d", "state 0"}),
            s.RunUntilClosed());
}

// Answers a DNS server might give with many records, every target a port
// of localhost where nothing listens: an owner that asks for every server
// tries each distinct one up to the limit, in priority order; one that does
// not tries the first alone, as before.
TEST_F(DnsmasqXmppSocket, LargeAnswersAreTriedOnlyUpToTheLimit) {
  // The "--srv-host" option of the record at `aPort`.
  const auto record = [](const std::string& aDomain, uint16_t aPort, int aPriority, int aWeight) {
    return "--srv-host=_xmpp-client._tcp." + aDomain + ",localhost," + std::to_string(aPort) + "," +
           std::to_string(aPriority) + "," + std::to_string(aWeight);
  };
  struct Case {
    const char* domain;
    // The records, given closed ports one after the other.
    std::function<std::vector<std::string>(const std::function<uint16_t()>& aPort)> records;
    // The servers an owner that asks for every server tries.
    uint32_t tried;
  };
  const Case cases[] = {
      {"many.test",
       [&](const auto& aPort) {
         std::vector<std::string> records;
         for (int i = 0; i < 120; ++i) records.push_back(record("many.test", aPort(), i % 7, i));
         return records;
       },
       IM_MAX_SERVERS_TRIED},
      {"flat.test",
       [&](const auto& aPort) {
         std::vector<std::string> records;
         for (int i = 0; i < 40; ++i) records.push_back(record("flat.test", aPort(), 10, 0));
         return records;
       },
       IM_MAX_SERVERS_TRIED},
      {"repeated.test",
       [&](const auto& aPort) {
         const uint16_t port = aPort();
         const uint16_t other = aPort();
         std::vector<std::string> records;
         for (int i = 0; i < 30; ++i) records.push_back(record("repeated.test", port, 10, i));
         records.push_back(record("repeated.test", other, 20, 0));
         return records;
       },
       2},
      {"dotted.test",
       [&](const auto& aPort) {
         std::vector<std::string> records = {"--srv-host=_xmpp-client._tcp.dotted.test,."};
         for (int i = 0; i < 5; ++i) records.push_back(record("dotted.test", aPort(), 10, 5));
         return records;
       },
       5},
  };
  std::vector<std::string> options;
  for (const Case& c : cases) {
    std::vector<std::string> records = c.records([] { return PeerProcess::FreeLoopbackPort(); });
    options.insert(options.end(), records.begin(), records.end());
  }
  std::string error;
  ASSERT_TRUE(mDnsmasq.Start(options, error)) << error;
  NS_SetPlatformSetting(kDnsServer, mDnsmasq.Address());

  for (const Case& c : cases) {
    for (const bool everyServer : {false, true}) {
      SCOPED_TRACE(std::string(c.domain) + (everyServer ? ", every server" : ", the first"));
      PeerClient client;
      client.listener->domain = c.domain;
      client.listener->defaultPort = PeerProcess::FreeLoopbackPort();
      client.listener->answersOptions = everyServer;
      client.listener->tryEveryServer = everyServer ? PR_TRUE : PR_FALSE;
      ASSERT_EQ(NS_OK, client.Open());
      ASSERT_EQ(NS_OK, client.socket->Connect());

      const PeerClient::Events events = client.RunUntilClosed();
      ASSERT_FALSE(events.empty());
      EXPECT_EQ("state 0", events.back());
      EXPECT_EQ(1, std::count(events.begin(), events.end(), "error 0x804b000d"));
      std::vector<std::string> details;
      std::copy_if(events.begin(), events.end(), std::back_inserter(details),
                   [](const std::string& aEvent) { return aEvent.rfind("detail ", 0) == 0; });
      // The server that failed, and how many were tried when there were
      // several.
      ASSERT_EQ(1u, details.size());
      if (!everyServer || c.tried < 2) {
        EXPECT_EQ(std::string::npos, details[0].find("servers tried")) << details[0];
        EXPECT_NE(std::string::npos, details[0].find(":")) << details[0];
      } else {
        EXPECT_NE(std::string::npos,
                  details[0].find("the last of " + std::to_string(c.tried) + " servers tried"))
            << details[0];
      }
    }
  }
}

}  // namespace
