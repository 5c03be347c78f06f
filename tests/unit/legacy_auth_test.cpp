// The jabber:iq:auth road: the query, the credentials with a SHA-1 digest
// or the password, and the second reply that makes the stream ready
// without binding or a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NegotiationFixture.h"
#include "nsComponentManager.h"

namespace {

using namespace wire;

std::string Credentials(const std::string& aSecret, const std::string& aResource = "desk") {
  return "<iq id=\"auth_1\" type=\"set\"><query xmlns=\"jabber:iq:auth\">"
         "<username>alice</username>" +
         aSecret + "<resource>" + aResource + "</resource></query></iq>";
}
std::string Digest(const std::string& aHex) { return "<digest>" + aHex + "</digest>"; }
std::string Password(const std::string& aText) { return "<password>" + aText + "</password>"; }

// A listener without XMPP 1.0: the query goes out at the stream start.
class LegacyAuthTest : public NegotiationTest {
 protected:
  void SetUp() override {
    h.listener->useXmpp10 = PR_FALSE;
    NegotiationTest::SetUp();
  }
  void Query(std::string_view aStreamId = "s1") {
    Feed(ServerHeader(aStreamId, ""));
    ASSERT_EQ(kLegacyQuery, h.TakeWritten());
    h.observer->Take();
  }
  void Answer(const std::string& aOffer = kDigestOffer) {
    Feed(Iq("auth_1", "result", aOffer));
    ASSERT_TRUE(h.TakeWritten().starts_with("<iq id=\"auth_1\" type=\"set\">"));
    h.observer->Take();
  }
};

TEST_F(LegacyAuthTest, QueryGoesOutAtTheStreamStart) {
  Feed(ServerHeader("s1", ""));
  EXPECT_EQ(kLegacyQuery, h.TakeWritten());
  EXPECT_EQ(std::vector<std::string>({"received 1 stream:stream", "state 6", "sent 3 iq internal"}),
            h.observer->events);
}

// The owner chose the road itself: the SASL mechanisms it names do not
// stand in its way (they keep only a server's lead onto it).
TEST_F(LegacyAuthTest, OwnersOwnChoiceStandsWhateverMechanismsItNames) {
  h.listener->answersOptions = true;
  h.listener->saslMechanisms = "SCRAM-SHA-256 SCRAM-SHA-1";
  Feed(ServerHeader("s1", ""));
  EXPECT_EQ(kLegacyQuery, h.TakeWritten());
}

struct CredentialsCase {
  const char* name;
  std::string streamId;
  std::string offer;
  std::u16string password;
  std::u16string resource;
  PRBool usePlainPassword;
  std::string sent;
};

void PrintTo(const CredentialsCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class LegacyAuthCredentials : public LegacyAuthTest,
                              public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(LegacyAuthCredentials, DigestWhenOfferedElseThePassword) {
  const CredentialsCase& row = GetParam();
  h.listener->password = row.password;
  h.listener->resource = row.resource;
  h.listener->usePlainPassword = row.usePlainPassword;
  Query(row.streamId);

  EXPECT_EQ(NS_OK, h.Deliver(Iq("auth_1", "result", row.offer)));
  EXPECT_EQ(row.sent, h.TakeWritten());
  // The credentials go out without a state change.
  EXPECT_TRUE(h.observer->Matching("state ").empty());
}

// The digests were computed independently with Python's hashlib: SHA-1 of
// the UTF-8 stream id followed by the password.
INSTANTIATE_TEST_SUITE_P(
    , LegacyAuthCredentials,
    ::testing::Values(
        CredentialsCase{"DigestOffered", "s1", kDigestOffer, u"secret", u"desk", PR_FALSE,
                        Credentials(Digest("3d1121b21f6287dc58010ebe9a95fa84ee2483d4"))},
        CredentialsCase{"DigestOfTheProtocolsExample", "3EE948B0", kDigestOffer, u"Calli0pe",
                        u"desk", PR_FALSE,
                        Credentials(Digest("48fc78be9ec8f86d8ce1c39c320c97c21d62334d"))},
        CredentialsCase{"DigestOverUtf8", "3BF96D\xC3\xA9", kDigestOffer, u"p\u00e4ss", u"desk",
                        PR_FALSE, Credentials(Digest("774783754031ac3499970a656b56b289fab2e087"))},
        // Without a stream id the digest is over the password alone.
        CredentialsCase{"DigestWithoutStreamId", "", kDigestOffer, u"secret", u"desk", PR_FALSE,
                        Credentials(Digest("e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4"))},
        // A digest element anywhere in the reply counts as the offer.
        CredentialsCase{"DigestOfferedAnywhere", "s1",
                        "<x xmlns='urn:example:x'><y><digest/></y></x>", u"secret", u"desk",
                        PR_FALSE, Credentials(Digest("3d1121b21f6287dc58010ebe9a95fa84ee2483d4"))},
        CredentialsCase{"PasswordOnlyOffered", "s1", kPasswordOffer, u"secret", u"desk", PR_FALSE,
                        Credentials(Password("secret"))},
        CredentialsCase{"NothingOffered", "s1", "", u"secret", u"desk", PR_FALSE,
                        Credentials(Password("secret"))},
        CredentialsCase{"PlainPasswordWanted", "s1", kDigestOffer, u"secret", u"desk", PR_TRUE,
                        Credentials(Password("secret"))},
        CredentialsCase{"PasswordNeedingEscapes", "s1", kPasswordOffer, u"a<&b\u00e9", u"desk",
                        PR_FALSE, Credentials(Password("a&lt;&amp;b\xC3\xA9"))},
        CredentialsCase{"DigestWithEmptyResource", "s1", kDigestOffer, u"secret", u"", PR_FALSE,
                        Credentials(Digest("3d1121b21f6287dc58010ebe9a95fa84ee2483d4"), "")},
        CredentialsCase{"PasswordWithEmptyResource", "s1", kPasswordOffer, u"secret", u"", PR_FALSE,
                        Credentials(Password("secret"), "")}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(LegacyAuthTest, SecondReplyMakesTheStreamReady) {
  Query();
  Answer();
  // Any type but "get" and "error" is a positive answer.
  Feed(Iq("auth_1", "set"));
  EXPECT_EQ(std::vector<std::string>({"received 3 iq", "state 8", "ready"}), h.observer->events);
  // No binding and no session on this road.
  EXPECT_EQ("", h.TakeWritten());
}

class LegacyAuthError : public LegacyAuthTest, public ::testing::WithParamInterface<bool> {};

// An error to the query or to the credentials: nothing more is sent.
TEST_P(LegacyAuthError, ReplyFails) {
  const bool credentialsSent = GetParam();
  Query();
  if (credentialsSent) Answer(kPasswordOffer);

  EXPECT_EQ(IM_ERROR_AUTH_FAILED,
            h.Deliver(Iq("auth_1", "error",
                         "<error type='auth'><not-authorized "
                         "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>")));
  EXPECT_TRUE(h.observer->Matching("ready").empty());
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(, LegacyAuthError, ::testing::Values(false, true), [](const auto& aInfo) {
  return std::string(aInfo.param ? "ToCredentials" : "ToQuery");
});

TEST_F(LegacyAuthTest, ReplyAfterAuthenticationIsUnexpected) {
  Query();
  Answer();
  Feed(Iq("auth_1", "result"));
  h.observer->Take();
  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, h.Deliver(Iq("auth_1", "result")));
  EXPECT_TRUE(h.observer->Matching("ready").empty());
}

class LegacyAuthQuery : public LegacyAuthTest, public ::testing::WithParamInterface<const char*> {};

// A question the listener cannot answer ends the step; nothing is sent.
TEST_P(LegacyAuthQuery, FailureSendsNoCredentials) {
  Query();
  h.listener->failures[GetParam()] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.Deliver(Iq("auth_1", "result", kDigestOffer)));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(, LegacyAuthQuery,
                         ::testing::Values("GetUsername", "GetUsePlainPassword", "GetPassword",
                                           "GetResource"),
                         [](const auto& aInfo) { return std::string(aInfo.param); });

TEST_F(LegacyAuthTest, FailingUsernameQuerySendsNoQuery) {
  h.listener->failures["GetUsername"] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.Deliver(ServerHeader("s1", "")));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  EXPECT_TRUE(h.observer->Matching("state 6").empty());
}

// A hash that fails at one of its three steps.
class FailingHash final : public nsICryptoHash {
 public:
  NS_DECL_ISUPPORTS
  explicit FailingHash(int aFailingStep) : mFailingStep(aFailingStep) {}
  nsresult Init(uint32_t) override { return mFailingStep == 0 ? NS_ERROR_FAILURE : NS_OK; }
  nsresult Update(const uint8_t*, uint32_t) override {
    return mFailingStep == 1 ? NS_ERROR_FAILURE : NS_OK;
  }
  nsresult Finish(PRBool, nsACString& aResult) override {
    aResult = std::string(20, '\0');
    return mFailingStep == 2 ? NS_ERROR_FAILURE : NS_OK;
  }

 private:
  ~FailingHash() override = default;
  const int mFailingStep;
};
NS_IMPL_ISUPPORTS(FailingHash, nsICryptoHash)

TEST(LegacyAuthHash, FailureSendsNoDigest) {
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    nsComponentOverride failingHash(NS_CRYPTO_HASH_CONTRACTID, new FailingHash(step));
    SocketHarness h;
    h.listener->useXmpp10 = PR_FALSE;
    ASSERT_EQ(NS_OK, h.Connected());
    ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("s1", "")));
    h.TakeWritten();

    EXPECT_EQ(NS_ERROR_FAILURE, h.Deliver(Iq("auth_1", "result", kDigestOffer)));
    EXPECT_EQ(kStreamClose, h.TakeWritten());
  }
}

}  // namespace
