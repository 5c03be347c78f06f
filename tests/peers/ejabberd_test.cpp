// The socket against ejabberd on loopback: STARTTLS with SASL DIGEST-MD5
// (the server's proof in a final challenge), binding and the session; and
// jabber:iq:auth with the digest on a stream without XMPP 1.0.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EjabberdPeer.h"
#include "PeerClient.h"
#include "PeerLoginSuite.h"
#include "TestCertificates.h"
#include "nsPlatformSettings.h"

namespace {

struct EjabberdAccount {
  static constexpr const char* kProgram = "ejabberd";
  static constexpr const char* kUser = "alice";
  static constexpr const char* kPassword = "s\xC3\xA9\x63ret";
};
constexpr const char* kUser = EjabberdAccount::kUser;
constexpr const char* kPassword = EjabberdAccount::kPassword;

// One ejabberd for the whole suite: Erlang takes seconds to start.
class EjabberdLogin : public PeerLoginSuite<EjabberdPeer, EjabberdAccount> {};

TEST_F(EjabberdLogin, StartTlsDigestMd5BindAndSession) {
  auto client = Client();
  client->listener->useTLS = PR_TRUE;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  EXPECT_EQ(std::vector<std::string>({"state 2", "state 3", "state 4", "state 5", "state 6",
                                      "state 7", "state 7", "state 8"}),
            client->Matching("state "));
  EXPECT_EQ(std::vector<std::string>{"resource desk"}, client->Matching("resource "));
  PRBool tls = PR_FALSE;
  client->socket->GetTlsStarted(&tls);
  EXPECT_TRUE(tls);
  EXPECT_TRUE(client->SentOne("mechanism=\"DIGEST-MD5\"/>"));
  // The digest-response, then the empty answer to the server's proof.
  EXPECT_EQ(2u, client->Matching("sent 3 response").size());
}

TEST_F(EjabberdLogin, LegacyAuthWithTheDigest) {
  auto client = Client();
  client->listener->useXmpp10 = PR_FALSE;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  EXPECT_EQ(std::vector<std::string>({"state 2", "state 3", "state 4", "state 6", "state 8"}),
            client->Matching("state "));
  EXPECT_TRUE(client->SentOne("digest>\""));
  EXPECT_FALSE(client->SentOne("password>"));
}

TEST_F(EjabberdLogin, LegacyAuthWithThePasswordWhenAskedFor) {
  auto client = Client();
  client->listener->useXmpp10 = PR_FALSE;
  client->listener->usePlainPassword = PR_TRUE;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  EXPECT_TRUE(client->SentOne("password>\"s\xC3\xA9\x63ret\"</password>"));
  EXPECT_FALSE(client->SentOne("digest>"));
}

}  // namespace
