// The stream features: which step comes next, in the order STARTTLS,
// skipping authentication, SASL, legacy authentication, binding; the
// TLS-stripping defence; and what a failing listener question does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NegotiationFixture.h"

namespace {

using namespace wire;

struct FeaturesCase {
  const char* name;
  std::string children;
  // The listener's answers, set after the stream start.
  PRBool useTLS = PR_FALSE;
  PRBool useXmpp10 = PR_TRUE;
  PRBool useSSL = PR_FALSE;
  PRBool skipAuthentication = PR_FALSE;
  // Where the connection stands when the features arrive.
  bool tlsStarted = false;
  bool authenticated = false;
  bool resourceBound = false;
  // What the socket answers; a failure also sends the stream end.
  nsresult result = NS_OK;
  std::string sent = {};
  std::vector<std::string> states = {};
  bool ready = false;
};

void PrintTo(const FeaturesCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class FeaturesChoice : public NegotiationTest,
                       public ::testing::WithParamInterface<FeaturesCase> {};

TEST_P(FeaturesChoice, TakesTheFirstStepThatApplies) {
  const FeaturesCase& row = GetParam();
  Feed(ServerHeader());
  h.observer->Take();
  h.listener->useTLS = row.useTLS;
  h.listener->useXmpp10 = row.useXmpp10;
  h.listener->useSSL = row.useSSL;
  h.listener->skipAuthentication = row.skipAuthentication;
  h.socket->tlsStarted = row.tlsStarted;
  h.socket->authenticated = row.authenticated;
  h.socket->resourceBound = row.resourceBound;

  EXPECT_EQ(row.result, h.Deliver(Features(row.children)));

  EXPECT_EQ(NS_SUCCEEDED(row.result) ? row.sent : row.sent + kStreamClose, h.TakeWritten());
  std::vector<std::string> states = row.states;
  if (NS_FAILED(row.result)) states.insert(states.end(), {"state 9", "state 0"});
  EXPECT_EQ(states, h.observer->Matching("state "));
  EXPECT_EQ(row.ready, !h.observer->Matching("ready").empty());
  EXPECT_EQ(row.ready, h.socket->sessionEstablished);
}

const std::string kPlainOffer = Mechanisms({"PLAIN"});

INSTANTIATE_TEST_SUITE_P(
    , FeaturesChoice,
    ::testing::Values(
        // STARTTLS comes first and ends the walk: nothing else is looked at.
        FeaturesCase{.name = "StartTlsBeforeEverything",
                     .children = kStartTlsFeature + kPlainOffer + kBindFeature,
                     .useTLS = PR_TRUE,
                     .sent = kStartTls,
                     .states = {"state 5"}},
        FeaturesCase{.name = "StartTlsAfterOtherFeatures",
                     .children = kPlainOffer + kStartTlsFeature,
                     .useTLS = PR_TRUE,
                     .sent = kStartTls,
                     .states = {"state 5"}},
        FeaturesCase{.name = "StartTlsEvenWhenSkippingAuthentication",
                     .children = std::string(kStartTlsFeature),
                     .useTLS = PR_TRUE,
                     .skipAuthentication = PR_TRUE,
                     .sent = kStartTls,
                     .states = {"state 5"}},
        // A listener that does not want TLS authenticates in the clear,
        // even when the server says TLS is required.
        FeaturesCase{.name = "TlsNotWanted",
                     .children = kStartTlsFeature + kPlainOffer,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        FeaturesCase{.name = "TlsWithoutXmpp10",
                     .children = kStartTlsFeature + kPlainOffer,
                     .useTLS = PR_TRUE,
                     .useXmpp10 = PR_FALSE,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        FeaturesCase{.name = "SkipAuthentication",
                     .children = kPlainOffer + kBindFeature,
                     .skipAuthentication = PR_TRUE,
                     .states = {"state 8"},
                     .ready = true},
        FeaturesCase{.name = "SkipAuthenticationWhenAlreadyAuthenticated",
                     .children = "",
                     .skipAuthentication = PR_TRUE,
                     .authenticated = true,
                     .resourceBound = true,
                     .states = {"state 8"},
                     .ready = true},
        FeaturesCase{.name = "SaslBeforeLegacy",
                     .children = kIqAuthFeature + kPlainOffer,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        FeaturesCase{.name = "SaslAgainAfterAuthentication",
                     .children = kPlainOffer + kBindFeature,
                     .authenticated = true,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        FeaturesCase{.name = "LastMechanismsListCounts",
                     .children = Mechanisms({"DIGEST-MD5"}) + kPlainOffer,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        FeaturesCase{.name = "LegacyWithIqAuthOnly",
                     .children = kIqAuthFeature,
                     .sent = kLegacyQuery,
                     .states = {"state 6"}},
        FeaturesCase{.name = "LegacyWithoutAnyFeature",
                     .children = "",
                     .sent = kLegacyQuery,
                     .states = {"state 6"}},
        FeaturesCase{.name = "LegacyWithUnknownFeaturesOnly",
                     .children = "<register xmlns='http://jabber.org/features/iq-register'/>" +
                                 std::string(kBindFeature),
                     .sent = kLegacyQuery,
                     .states = {"state 6"}},
        FeaturesCase{.name = "BindAfterAuthentication",
                     .children = std::string(kBindFeature) + kSessionFeature,
                     .authenticated = true,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        // Only the namespace of a feature counts, and text between the
        // features changes nothing.
        FeaturesCase{.name = "FeatureKnownByItsNamespace",
                     .children = "<other xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>",
                     .authenticated = true,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        FeaturesCase{.name = "WhitespaceBetweenFeatures",
                     .children = "\n  " + std::string(kBindFeature) + "\n  ",
                     .authenticated = true,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        FeaturesCase{.name = "BindWhenAlreadyBound",
                     .children = std::string(kBindFeature),
                     .authenticated = true,
                     .resourceBound = true},
        FeaturesCase{.name = "NothingAfterAuthentication", .children = "", .authenticated = true},
        // The owner wants TLS and the stream is in the clear: without an
        // offer of STARTTLS neither the credentials nor the skip may follow.
        FeaturesCase{.name = "TlsStrippedBeforeSasl",
                     .children = kIqAuthFeature + kPlainOffer,
                     .useTLS = PR_TRUE,
                     .result = IM_ERROR_TLS_FAILED},
        FeaturesCase{.name = "TlsStrippedWithoutFeatures",
                     .children = "",
                     .useTLS = PR_TRUE,
                     .result = IM_ERROR_TLS_FAILED},
        FeaturesCase{.name = "TlsStrippedBeforeSkippingAuthentication",
                     .children = kPlainOffer,
                     .useTLS = PR_TRUE,
                     .skipAuthentication = PR_TRUE,
                     .result = IM_ERROR_TLS_FAILED},
        FeaturesCase{.name = "TlsStrippedAfterAuthentication",
                     .children = std::string(kBindFeature),
                     .useTLS = PR_TRUE,
                     .authenticated = true,
                     .result = IM_ERROR_TLS_FAILED},
        FeaturesCase{.name = "NoStartTlsNeededOnceStarted",
                     .children = kPlainOffer,
                     .useTLS = PR_TRUE,
                     .tlsStarted = true,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        FeaturesCase{.name = "NoStartTlsNeededWithTlsFromTheFirstByte",
                     .children = kPlainOffer,
                     .useTLS = PR_TRUE,
                     .useSSL = PR_TRUE,
                     .sent = kAuthPlain,
                     .states = {"state 6"}}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

class FeaturesTest : public NegotiationTest {
 protected:
  void SetUp() override {
    NegotiationTest::SetUp();
    Feed(ServerHeader());
    h.observer->Take();
  }
};

// A session feature is remembered on the way to the STARTTLS child, not
// beyond it, and it stays remembered across the features that follow.
TEST_F(FeaturesTest, SessionFeatureIsRememberedUpToStartTls) {
  h.listener->useTLS = PR_TRUE;
  Feed(Features(kStartTlsFeature + std::string(kSessionFeature)));
  EXPECT_FALSE(h.socket->pendingSession);

  Feed(Features(kSessionFeature + std::string(kStartTlsFeature)));
  nsCOMPtr<nsIDOMElement> remembered = h.socket->pendingSession;
  ASSERT_TRUE(remembered);
  nsString localName;
  remembered->GetLocalName(localName);
  EXPECT_EQ(u"session", localName);

  h.socket->tlsStarted = true;
  Feed(Features(Mechanisms({"PLAIN"})));
  EXPECT_EQ(remembered, h.socket->pendingSession);
}

struct QueryCase {
  const char* question;
  PRBool useTLS;
  std::string children;
};

class FeaturesQuery : public FeaturesTest, public ::testing::WithParamInterface<QueryCase> {};

// A question the listener cannot answer ends the step with its failure;
// its answer is never read and nothing is sent.
TEST_P(FeaturesQuery, FailureEndsTheStep) {
  const QueryCase& row = GetParam();
  h.listener->useTLS = row.useTLS;
  h.listener->skipAuthentication = PR_TRUE;
  h.listener->failures[row.question] = NS_ERROR_NOT_AVAILABLE;

  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.Deliver(Features(row.children)));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  EXPECT_TRUE(h.observer->Matching("ready").empty());
  EXPECT_FALSE(h.socket->authenticated);
}

INSTANTIATE_TEST_SUITE_P(, FeaturesQuery,
                         ::testing::Values(QueryCase{"GetUseTLS", PR_TRUE, kStartTlsFeature},
                                           QueryCase{"GetUseXmpp10", PR_TRUE, kStartTlsFeature},
                                           QueryCase{"GetUseSSL", PR_TRUE, Mechanisms({"PLAIN"})},
                                           QueryCase{"GetSkipAuthentication", PR_FALSE,
                                                     Mechanisms({"PLAIN"})}),
                         [](const auto& aInfo) { return std::string(aInfo.param.question); });

}  // namespace
