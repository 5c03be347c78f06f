// The client layer against Prosody on loopback: two accounts that log in
// over STARTTLS, fetch the roster, subscribe to each other, exchange a
// message and a request nobody handles; and the failures a host meets,
// each reported once with its own code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ProsodyPeer.h"
#include "TestCertificates.h"
#include "imclient/Client.h"
#include "nsIModule.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule**);

namespace {

using namespace imclient;

constexpr char kPassword[] = "secret";
constexpr auto kTimeout = std::chrono::seconds(15);

class ProsodyClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nsCOMPtr<nsIModule> module;
    if (NS_SUCCEEDED(NSGetModule(nullptr, nullptr, getter_AddRefs(module)))) {
      module->RegisterSelf(nullptr, nullptr, nullptr, nullptr);
    }
    if (!ProsodyPeer::Available()) return;
    sServer = std::make_unique<ProsodyPeer>();
    sServer->AddAccount("bob", kPassword);
    if (!sServer->Start("alice", kPassword, sStartError)) sServer.reset();
  }
  static void TearDownTestSuite() {
    sServer.reset();
    NS_ClearPlatformSetting("security.trust_anchors");
  }
  void SetUp() override {
    if (!ProsodyPeer::Available()) GTEST_SKIP() << "prosody is not installed";
    ASSERT_TRUE(sServer) << sStartError;
  }

  // Settings for `aUser` at `aDomain`, trusting the test CA.
  static nsCOMPtr<Settings> For(const std::string& aUser,
                                const std::string& aDomain = ProsodyPeer::kDomain) {
    nsCOMPtr<Settings> settings =
        new Settings(*Jid::Parse(aUser + "@" + aDomain + "/desk"), kPassword);
    settings->SetServer("127.0.0.1", sServer->Port());
    settings->SetTrustAnchors(TestCertificates::Get().caFile);
    return settings;
  }

  static bool RunUntil(const std::function<bool()>& aDone) {
    return NS_ProcessEventsUntil(aDone, kTimeout);
  }

  static inline std::unique_ptr<ProsodyPeer> sServer;
  static inline std::string sStartError;
};

TEST_F(ProsodyClient, TwoAccountsSubscribeAndTalk) {
  Client alice(For("alice"));
  Client bob(For("bob"));
  std::vector<SessionEnd> ends;
  for (Client* client : {&alice, &bob}) {
    client->OnEnd([&](const SessionEnd& aEnd) { ends.push_back(aEnd); });
    ASSERT_EQ(NS_OK, client->Connect());
  }
  ASSERT_TRUE(RunUntil([&] { return (alice.IsReady() && bob.IsReady()) || !ends.empty(); }))
      << (ends.empty() ? "" : ends[0].text);
  ASSERT_TRUE(ends.empty()) << ends[0].text;
  EXPECT_EQ(Jid::Parse("bob@example.test/desk"), bob.BoundJid());

  bool received = false;
  alice.GetRoster().OnReceived([&] { received = true; });
  ASSERT_EQ(NS_OK, alice.GetRoster().Request());
  ASSERT_TRUE(RunUntil([&] { return received; }));
  EXPECT_TRUE(alice.GetRoster().Items().empty());

  // Alice asks to see Bob's presence; Bob approves; Alice's server tells
  // her roster.
  bob.GetRoster().OnSubscriptionRequest([&](const Jid& aFrom) {
    EXPECT_EQ(Jid::Parse("alice@example.test"), aFrom);
    bob.GetRoster().Approve(aFrom);
  });
  ASSERT_EQ(NS_OK, bob.Send(Presence()));
  ASSERT_EQ(NS_OK, alice.GetRoster().Subscribe(bob.BoundJid()));
  const Jid bobBare = bob.BoundJid().Bare();
  ASSERT_TRUE(RunUntil([&] {
    const RosterItem* item = alice.GetRoster().Find(bobBare);
    return item && item->subscription == Subscription::kTo;
  }));

  // A message to Bob's resource.
  std::string body;
  bob.OnMessage([&](const Element& aMessage) {
    if (Jid::Parse(aMessage.Attribute("from")) == alice.BoundJid())
      body = aMessage.ChildText("body");
  });
  ASSERT_EQ(NS_OK, alice.Send(Message(bob.BoundJid(), "Hello, Bob \xE2\x98\x95")));
  ASSERT_TRUE(RunUntil([&] { return !body.empty(); }));
  EXPECT_EQ("Hello, Bob \xE2\x98\x95", body);

  // Bob has no handler for the version request: his client answers it.
  std::optional<StanzaError> error;
  bool replied = false;
  ASSERT_EQ(NS_OK, alice.SendIq(Iq(IqType::kGet, {}, bob.BoundJid(),
                                   Element::Create("query", "jabber:iq:version")),
                                [&](const Element& aReply) {
                                  replied = true;
                                  error = StanzaError::Of(aReply);
                                }));
  ASSERT_TRUE(RunUntil([&] { return replied; }));
  ASSERT_TRUE(error);
  EXPECT_EQ("service-unavailable", error->condition);

  alice.Disconnect();
  bob.Disconnect();
  ASSERT_TRUE(RunUntil([&] { return ends.size() == 2; }));
  for (const SessionEnd& end : ends) EXPECT_EQ(NS_OK, end.code) << end.text;
}

struct FailureCase {
  const char* name;
  const char* domain;
  std::function<void(Settings&)> change;
  nsresult expected;
  // How the end's detail begins; empty: not checked.
  std::string detail = {};
};

void PrintTo(const FailureCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class ProsodyClientFailure : public ProsodyClient,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProsodyClientFailure, EndsOnceWithItsCode) {
  nsCOMPtr<Settings> settings = For("alice", GetParam().domain);
  // What an earlier test trusted stays in the process's settings.
  NS_ClearPlatformSetting("security.trust_anchors");
  GetParam().change(*settings);
  Client client(settings);
  int ends = 0;
  client.OnEnd([&](const SessionEnd&) { ++ends; });
  const SessionEnd end = client.Run(kTimeout);
  EXPECT_EQ(GetParam().expected, end.code) << end.text;
  EXPECT_TRUE(end.detail.starts_with(GetParam().detail)) << end.detail;
  EXPECT_EQ(1, ends);
}

INSTANTIATE_TEST_SUITE_P(
    , ProsodyClientFailure,
    ::testing::Values(FailureCase{"WrongPassword", ProsodyPeer::kDomain,
                                  [](Settings& aSettings) { aSettings.SetPassword("wrong"); },
                                  IM_ERROR_AUTH_FAILED, "the server said not-authorized"},
                      FailureCase{"UntrustedCertificate", ProsodyPeer::kDomain,
                                  [](Settings& aSettings) { aSettings.SetTrustAnchors(""); },
                                  NS_ERROR_TLS_CERT_UNTRUSTED},
                      FailureCase{"RefusedConnection", ProsodyPeer::kDomain,
                                  [](Settings& aSettings) { aSettings.SetServer("127.0.0.1", 1); },
                                  NS_ERROR_CONNECTION_REFUSED},
                      // The server's only certificate names the other host.
                      FailureCase{"CertificateForAnotherName", ProsodyPeer::kAnonymousDomain,
                                  [](Settings& aSettings) { aSettings.SetAnonymous(true); },
                                  NS_ERROR_TLS_CERT_NAME_MISMATCH}),
    [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
