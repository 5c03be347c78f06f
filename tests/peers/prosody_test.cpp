// The socket against Prosody on loopback: STARTTLS with SASL PLAIN,
// binding and the session; a message to the account's own address coming
// back; SCRAM-SHA-1 with hashed passwords for an owner with options; SASL
// ANONYMOUS; jabber:iq:auth where the server offers no SASL; a wrong
// password; and a frozen server found out by the keep-alive.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CleartextPasswords.h"
#include "ElementFactory.h"
#include "NodeText.h"
#include "PeerClient.h"
#include "PeerLoginSuite.h"
#include "ProsodyPeer.h"
#include "TestCertificates.h"
#include "nsPlatformSettings.h"

namespace {

struct ProsodyAccount {
  static constexpr const char* kProgram = "prosody";
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "secret";
};
constexpr const char* kUser = ProsodyAccount::kUser;
constexpr const char* kPassword = ProsodyAccount::kPassword;

// One Prosody for the whole suite: it takes a second to start.
class ProsodyLogin : public PeerLoginSuite<ProsodyPeer, ProsodyAccount> {};

// Available, then a message to the account's own bare address `aAccount`,
// which the server hands to this resource.
void ExpectMessageComesBack(PeerClient& aClient, const nsAString& aAccount) {
  nsIDOMDocument* document = aClient.socket->Document();
  ASSERT_EQ(NS_OK, aClient.socket->Send(NewElement(document, u"jabber:client", u"presence"),
                                        ELEMENT_KIND_TOP_LEVEL));
  nsCOMPtr<nsIDOMElement> message =
      WithChildren(NewElement(document, u"jabber:client", u"message",
                              {{u"to", aAccount}, {u"id", u"self-1"}, {u"type", u"chat"}}),
                   {WithChildren(NewElement(document, u"jabber:client", u"body"),
                                 {NewText(document, u"to myself \u00e9")})});
  ASSERT_EQ(NS_OK, aClient.socket->Send(message, ELEMENT_KIND_TOP_LEVEL));
  const auto echoed = [&] {
    for (const auto& element : aClient.observer->received) {
      const std::string text = DescribeNode(element);
      if (text.starts_with("<{jabber:client}message") &&
          text.find("id=\"self-1\"") != std::string::npos) {
        return text.find("\"to myself \xC3\xA9\"") != std::string::npos;
      }
    }
    return false;
  };
  EXPECT_TRUE(aClient.RunUntil(echoed));
}

TEST_F(ProsodyLogin, StartTlsPlainBindAndSession) {
  auto client = Client(ProsodyPeer::kDomain);
  client->listener->useTLS = PR_TRUE;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  EXPECT_EQ(std::vector<std::string>({"state 2", "state 3", "state 4", "state 5", "state 6",
                                      "state 7", "state 7", "state 8"}),
            client->Matching("state "));
  EXPECT_EQ(std::vector<std::string>{"resource desk"}, client->Matching("resource "));
  PRBool tls = PR_FALSE;
  client->socket->GetTlsStarted(&tls);
  EXPECT_TRUE(tls);
  EXPECT_TRUE(client->SentOne("mechanism=\"PLAIN\">"));
  ExpectMessageComesBack(*client, u"alice@example.test");
  EXPECT_TRUE(client->Matching("error ").empty());
}

// Prosody as Debian ships it offers SCRAM-SHA-1 and PLAIN: an owner that
// asks for the options logs in with SCRAM-SHA-1, saying that it could have
// bound the channel; one that does not still takes PLAIN.
TEST_F(ProsodyLogin, HashedPasswordsScramSha1) {
  auto client = Client(ProsodyPeer::kHashedDomain);
  client->listener->useTLS = PR_TRUE;
  client->listener->answersOptions = true;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  std::string mechanism;
  std::string initial;
  ASSERT_TRUE(client->SentAuth(mechanism, initial));
  EXPECT_EQ("SCRAM-SHA-1", mechanism);
  EXPECT_TRUE(initial.starts_with("y,,n=alice,r=")) << initial;
  EXPECT_FALSE(client->SentOne("secret"));
  ExpectMessageComesBack(*client, u"alice@hashed.example.test");
  EXPECT_TRUE(client->Matching("error ").empty());
}

TEST_F(ProsodyLogin, HashedPasswordsWithoutTheOptions) {
  auto client = Client(ProsodyPeer::kHashedDomain);
  client->listener->useTLS = PR_TRUE;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  std::string mechanism;
  std::string initial;
  ASSERT_TRUE(client->SentAuth(mechanism, initial));
  EXPECT_EQ("PLAIN", mechanism);
}

TEST_F(ProsodyLogin, HashedPasswordsWrongPassword) {
  auto client = Client(ProsodyPeer::kHashedDomain);
  client->listener->useTLS = PR_TRUE;
  client->listener->answersOptions = true;
  client->listener->password = u"not the password";

  EXPECT_FALSE(client->Login());
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(IM_ERROR_AUTH_FAILED)},
            client->Matching("error "));
}

TEST_F(ProsodyLogin, Anonymous) {
  auto client = Client(ProsodyPeer::kAnonymousDomain);
  client->listener->useAnonymous = PR_TRUE;
  client->listener->resource = u"";

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  // The server names the resource.
  const std::vector<std::string> bound = client->Matching("resource ");
  ASSERT_EQ(1u, bound.size());
  EXPECT_GT(bound[0].size(), std::string("resource ").size());
  EXPECT_TRUE(client->SentOne("mechanism=\"ANONYMOUS\"/>"));
}

// Prosody sends its features to every stream, also to one without a
// version, so the jabber:iq:auth road is taken where the host offers no
// SASL at all. It asks for the password as it is, on a stream without TLS:
// the socket sends it only where the host allows that.
TEST_F(ProsodyLogin, LegacyAuthWithThePassword) {
  {
    ScopedCleartextPasswords allowed;
    auto client = Client(ProsodyPeer::kLegacyDomain);

    ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
    EXPECT_EQ(std::vector<std::string>({"state 2", "state 3", "state 4", "state 6", "state 8"}),
              client->Matching("state "));
    EXPECT_TRUE(client->Matching("resource ").empty());
    EXPECT_TRUE(client->SentOne("password>\"secret\"</password>"));
    EXPECT_FALSE(client->SentOne("digest>"));
  }
  auto client = Client(ProsodyPeer::kLegacyDomain);
  EXPECT_FALSE(client->Login());
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(IM_ERROR_CLEARTEXT_PASSWORD)},
            client->Matching("error "));
  EXPECT_FALSE(client->SentOne("password>"));
  EXPECT_FALSE(client->Heard("ready"));
}

TEST_F(ProsodyLogin, WrongPasswordFails) {
  auto client = Client(ProsodyPeer::kDomain);
  client->listener->useTLS = PR_TRUE;
  client->listener->password = u"not the password";

  EXPECT_FALSE(client->Login());
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(IM_ERROR_AUTH_FAILED)},
            client->Matching("error "));
  // The server's own words, its text after the condition.
  const std::vector<std::string> detail = client->Matching("detail ");
  ASSERT_EQ(1u, detail.size());
  EXPECT_TRUE(detail[0].starts_with("detail " + HexCode(IM_ERROR_AUTH_FAILED) +
                                    " the server said not-authorized"))
      << detail[0];
  EXPECT_TRUE(client->Heard("state 0"));
  EXPECT_FALSE(client->Heard("ready"));
}

// A server that is frozen (SIGSTOP: its system still takes the bytes, but
// nothing answers) is found out by the keep-alive: pings are answered while
// it runs, and once it is frozen the connection ends with
// NS_ERROR_NET_TIMEOUT within the interval and the timeout. A Prosody of
// its own, so that the suite's server is never frozen.
TEST(ProsodyKeepAlive, FrozenServerIsFoundOut) {
  if (!ProsodyPeer::Available()) GTEST_SKIP() << "prosody is not installed";
  constexpr uint32_t kInterval = 1;
  constexpr uint32_t kTimeout = 2;
  NS_SetPlatformSetting("security.trust_anchors", TestCertificates::Get().caFile);
  ProsodyPeer server;
  std::string error;
  ASSERT_TRUE(server.Start(kUser, kPassword, error)) << error;
  PeerClient client(ProsodyPeer::kDomain, server.Port());
  client.listener->username = NS_ConvertUTF8toUTF16(kUser);
  client.listener->password = NS_ConvertUTF8toUTF16(kPassword);
  client.listener->useTLS = PR_TRUE;
  client.listener->answersOptions = true;
  client.listener->keepAliveInterval = kInterval;
  client.listener->keepAliveTimeout = kTimeout;
  ASSERT_TRUE(client.Login()) << ::testing::PrintToString(client.observer->events);

  // Quiet but alive: pings go out and are answered, for several intervals.
  PeerClient::RunUntil([] { return false; }, std::chrono::seconds(4 * kInterval));
  EXPECT_TRUE(client.SentOne("urn:xmpp:ping"));
  EXPECT_TRUE(client.Matching("error ").empty());
  EXPECT_FALSE(client.Heard("state 0"));

  ASSERT_EQ(0, kill(server.Pid(), SIGSTOP));
  const auto frozen = std::chrono::steady_clock::now();
  const bool ended = PeerClient::RunUntil([&] { return client.Heard("state 0"); },
                                          std::chrono::seconds(kInterval + kTimeout + 10));
  const auto took = std::chrono::steady_clock::now() - frozen;
  kill(server.Pid(), SIGCONT);
  ASSERT_TRUE(ended) << ::testing::PrintToString(client.observer->events);
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(NS_ERROR_NET_TIMEOUT)},
            client.Matching("error "));
  std::printf("frozen server found out after %.1f s (interval %u s, timeout %u s)\n",
              std::chrono::duration<double>(took).count(), kInterval, kTimeout);
  NS_ClearPlatformSetting("security.trust_anchors");
}

}  // namespace
