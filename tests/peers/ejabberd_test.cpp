// The socket against ejabberd on loopback: STARTTLS with SASL DIGEST-MD5
// (the server's proof in a final challenge), binding and the session;
// jabber:iq:auth with the digest on a stream without XMPP 1.0; and, for an
// owner with options, SCRAM with and without channel binding where the
// passwords are stored for SCRAM, and what is said when nothing offered
// is allowed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CleartextPasswords.h"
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

// The owner asks for the password rather than the digest, on a stream
// without TLS: it goes only where the host allows that.
TEST_F(EjabberdLogin, LegacyAuthWithThePasswordWhenAskedFor) {
  {
    ScopedCleartextPasswords allowed;
    auto client = Client();
    client->listener->useXmpp10 = PR_FALSE;
    client->listener->usePlainPassword = PR_TRUE;

    ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
    EXPECT_TRUE(client->SentOne("password>\"s\xC3\xA9\x63ret\"</password>"));
    EXPECT_FALSE(client->SentOne("digest>"));
  }
  auto client = Client();
  client->listener->useXmpp10 = PR_FALSE;
  client->listener->usePlainPassword = PR_TRUE;
  EXPECT_FALSE(client->Login());
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(IM_ERROR_CLEARTEXT_PASSWORD)},
            client->Matching("error "));
  EXPECT_FALSE(client->SentOne("password>"));
}

struct ScramCase {
  const char* name;
  const char* domain;
  // The owner's allowed mechanisms; empty for all.
  const char* allowed;
  const char* mechanism;
  const char* initial;
};

void PrintTo(const ScramCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class EjabberdScram : public EjabberdLogin, public ::testing::WithParamInterface<ScramCase> {};

// ejabberd 23.01 lists no channel binding types and takes tls-unique
// alone, also over TLS 1.3, where it binds to the client's Finished
// message; it refuses tls-exporter and tls-server-end-point.
TEST_P(EjabberdScram, LogsIn) {
  const ScramCase& row = GetParam();
  auto client = Client(row.domain);
  client->listener->useTLS = PR_TRUE;
  client->listener->answersOptions = true;
  client->listener->saslMechanisms = row.allowed;

  ASSERT_TRUE(client->Login()) << ::testing::PrintToString(client->observer->events);
  std::string mechanism;
  std::string initial;
  ASSERT_TRUE(client->SentAuth(mechanism, initial));
  EXPECT_EQ(row.mechanism, mechanism);
  EXPECT_TRUE(initial.starts_with(row.initial)) << initial;
  EXPECT_EQ(std::vector<std::string>{"resource desk"}, client->Matching("resource "));
}

INSTANTIATE_TEST_SUITE_P(
    , EjabberdScram,
    ::testing::Values(ScramCase{"Sha1Plus", EjabberdPeer::kScramDomain, "", "SCRAM-SHA-1-PLUS",
                                "p=tls-unique,,n=alice,r="},
                      ScramCase{"Sha1Unbound", EjabberdPeer::kScramDomain, "SCRAM-SHA-1",
                                "SCRAM-SHA-1", "n,,n=alice,r="},
                      ScramCase{"Sha256Plus", EjabberdPeer::kSha256Domain, "", "SCRAM-SHA-256-PLUS",
                                "p=tls-unique,,n=alice,r="},
                      ScramCase{"Sha256Unbound", EjabberdPeer::kSha256Domain, "SCRAM-SHA-256 PLAIN",
                                "SCRAM-SHA-256", "n,,n=alice,r="}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// What the user met: only SHA-256 SCRAM offered. The original
// contract fails as a wrong password does; an owner with options hears
// that no mechanism fits, and sees the offer in the features.
TEST_F(EjabberdLogin, Sha256OnlyWithoutAMechanismInCommon) {
  for (bool withOptions : {false, true}) {
    SCOPED_TRACE(withOptions ? "with options" : "without options");
    auto client = Client(EjabberdPeer::kSha256Domain);
    client->listener->useTLS = PR_TRUE;
    client->listener->answersOptions = withOptions;
    client->listener->saslMechanisms = "SCRAM-SHA-1 PLAIN";

    EXPECT_FALSE(client->Login());
    EXPECT_EQ(std::vector<std::string>{"error " + HexCode(withOptions ? IM_ERROR_NO_MECHANISM
                                                                      : IM_ERROR_AUTH_FAILED)},
              client->Matching("error "));
    EXPECT_FALSE(client->SentOne("}auth "));
  }
}

TEST_F(EjabberdLogin, ScramWrongPassword) {
  auto client = Client(EjabberdPeer::kScramDomain);
  client->listener->useTLS = PR_TRUE;
  client->listener->answersOptions = true;
  client->listener->password = u"not the password";

  EXPECT_FALSE(client->Login());
  EXPECT_EQ(std::vector<std::string>{"error " + HexCode(IM_ERROR_AUTH_FAILED)},
            client->Matching("error "));
  const std::vector<std::string> detail = client->Matching("detail ");
  ASSERT_EQ(1u, detail.size());
  EXPECT_TRUE(detail[0].starts_with("detail " + HexCode(IM_ERROR_AUTH_FAILED) +
                                    " the server said not-authorized"))
      << detail[0];
}

}  // namespace
