// Every server of a domain and direct TLS against real peers: dnsmasq on
// 127.0.0.1 publishes SRV records for example.test, the first of them at a
// port where nothing listens, and Prosody serves the account both with
// STARTTLS and with TLS from the first byte (XEP-0368). The targets are
// "localhost", which the system resolves to ::1 and 127.0.0.1 while Prosody
// listens on 127.0.0.1 only: every address of a host is tried too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DnsmasqPeer.h"
#include "PeerLoginSuite.h"
#include "ProsodyPeer.h"

namespace {

struct ProsodyAccount {
  static constexpr const char* kProgram = "prosody";
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "secret";
};

constexpr char kDnsServer[] = "network.dns.server";

class EveryServer : public PeerLoginSuite<ProsodyPeer, ProsodyAccount> {
 protected:
  void TearDown() override { NS_ClearPlatformSetting(kDnsServer); }

  // dnsmasq with `aRecords` ("SERVICE,PORT,PRIORITY" for a target at
  // localhost), the DNS service pointed at it.
  void StartDnsmasq(const std::vector<std::string>& aRecords) {
    std::vector<std::string> options = {"--local=/test/"};
    for (const std::string& record : aRecords) {
      const size_t comma = record.find(',');
      options.push_back("--srv-host=_" + record.substr(0, comma) + "._tcp.example.test,localhost," +
                        record.substr(comma + 1) + ",0");
    }
    std::string error;
    ASSERT_TRUE(mDnsmasq.Start(options, error)) << error;
    NS_SetPlatformSetting(kDnsServer, mDnsmasq.Address());
  }

  // A client of the account with no configured server, wanting TLS.
  std::unique_ptr<PeerClient> LookUpClient(bool aTryEveryServer, bool aUseDirectTls) {
    auto client = Client(ProsodyPeer::kDomain);
    client->listener->server.clear();
    client->listener->serverPort = 0;
    client->listener->useTLS = PR_TRUE;
    client->listener->answersOptions = aTryEveryServer || aUseDirectTls;
    client->listener->tryEveryServer = aTryEveryServer ? PR_TRUE : PR_FALSE;
    client->listener->useDirectTls = aUseDirectTls ? PR_TRUE : PR_FALSE;
    return client;
  }

  static std::string Port(uint16_t aPort) { return std::to_string(aPort); }

  DnsmasqPeer mDnsmasq;
};

// The first record is dead: an owner that asks for every server goes on to
// the second and logs in; one that does not hears the refusal.
TEST_F(EveryServer, DeadFirstRecordGivesWayToTheSecond) {
  const std::string dead = Port(PeerProcess::FreeLoopbackPort());
  ASSERT_NO_FATAL_FAILURE(
      StartDnsmasq({"xmpp-client," + dead + ",0", "xmpp-client," + Port(sServer->Port()) + ",10"}));

  auto client = LookUpClient(true, false);
  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  PRBool tls = PR_FALSE;
  client->socket->GetTlsStarted(&tls);
  EXPECT_TRUE(tls);
  EXPECT_TRUE(client->Matching("error ").empty());

  auto original = LookUpClient(false, false);
  EXPECT_FALSE(original->Login());
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(NS_ERROR_CONNECTION_REFUSED)},
            original->Matching("error "));
}

// An xmpps-client record ahead of a dead xmpp-client one: the socket speaks
// TLS from the first byte, the certificate checked against example.test,
// and logs in without STARTTLS.
TEST_F(EveryServer, DirectTlsRecordLogsInWithoutStartTls) {
  const std::string dead = Port(PeerProcess::FreeLoopbackPort());
  ASSERT_NO_FATAL_FAILURE(StartDnsmasq(
      {"xmpps-client," + Port(sServer->DirectTlsPort()) + ",0", "xmpp-client," + dead + ",10"}));

  auto client = LookUpClient(false, true);
  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events) << "\n"
                               << sServer->LogFile();
  EXPECT_FALSE(client->SentOne("starttls"));
  // The strongest mechanism on offer (this Prosody offers no -PLUS one over
  // direct TLS, so the client's "y" flag says that it could have bound).
  std::string mechanism, initialResponse;
  ASSERT_TRUE(client->SentAuth(mechanism, initialResponse));
  EXPECT_TRUE(mechanism.starts_with("SCRAM-SHA-")) << mechanism;
  EXPECT_TRUE(initialResponse.starts_with("y,,") || initialResponse.starts_with("p="))
      << initialResponse;
  EXPECT_TRUE(client->Matching("state 5").empty()) << "STARTTLS was started";
  EXPECT_TRUE(client->Matching("error ").empty());
}

// A dead direct-TLS record first, the STARTTLS one second: with both
// options the socket goes on to the second.
TEST_F(EveryServer, DeadDirectTlsRecordGivesWayToStartTls) {
  const std::string dead = Port(PeerProcess::FreeLoopbackPort());
  ASSERT_NO_FATAL_FAILURE(StartDnsmasq(
      {"xmpps-client," + dead + ",0", "xmpp-client," + Port(sServer->Port()) + ",10"}));

  auto client = LookUpClient(true, true);
  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  EXPECT_TRUE(client->SentOne("starttls"));
  EXPECT_TRUE(client->Matching("error ").empty());
}

}  // namespace
