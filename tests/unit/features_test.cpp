// The stream features: which step comes next, in the order STARTTLS,
// skipping authentication, SASL, legacy authentication, binding; the
// TLS-stripping defence; and what a failing listener question does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NegotiationFixture.h"

namespace {

using namespace wire;

// Where the connection stands when the features arrive.
enum class Stage { kFirstStream, kAfterTls, kAfterAuthentication };

struct FeaturesCase {
  const char* name;
  std::string children;
  // The listener's answers, set once the stage is reached.
  PRBool useTLS = PR_FALSE;
  PRBool useXmpp10 = PR_TRUE;
  PRBool useSSL = PR_FALSE;
  PRBool skipAuthentication = PR_FALSE;
  Stage stage = Stage::kFirstStream;
  // What the socket answers; a failure also sends the stream end.
  nsresult result = NS_OK;
  std::string sent = {};
  std::vector<std::string> states = {};
  bool ready = false;
};

void PrintTo(const FeaturesCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class FeaturesChoice : public ::testing::TestWithParam<FeaturesCase> {};

TEST_P(FeaturesChoice, TakesTheFirstStepThatApplies) {
  const FeaturesCase& row = GetParam();
  SocketHarness h;
  h.listener->useTLS = row.stage == Stage::kAfterTls;
  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ(NS_OK, h.Deliver(ServerHeader()));
  if (row.stage == Stage::kAfterTls) {
    ASSERT_EQ(NS_OK, h.Deliver(Features(kStartTlsFeature)));
    ASSERT_EQ(NS_OK, h.Deliver(kProceed));
    ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("s2")));
  } else if (row.stage == Stage::kAfterAuthentication) {
    ASSERT_EQ(NS_OK, h.Deliver(Features(Mechanisms({"PLAIN"}))));
    ASSERT_EQ(NS_OK, h.Deliver(Sasl("success")));
    ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("s2")));
  }
  h.TakeWritten();
  h.observer->Take();
  h.listener->useTLS = row.useTLS;
  h.listener->useXmpp10 = row.useXmpp10;
  h.listener->useSSL = row.useSSL;
  h.listener->skipAuthentication = row.skipAuthentication;

  EXPECT_EQ(row.result, h.Deliver(Features(row.children)));

  EXPECT_EQ(NS_SUCCEEDED(row.result) ? row.sent : row.sent + kStreamClose, h.TakeWritten());
  std::vector<std::string> states = row.states;
  if (NS_FAILED(row.result)) states.insert(states.end(), {"state 9", "state 0"});
  EXPECT_EQ(states, h.observer->Matching("state "));
  EXPECT_EQ(row.ready, !h.observer->Matching("ready").empty());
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
        // STARTTLS needs XMPP 1.0; an owner who wants TLS all the same gets
        // no credentials sent in the clear.
        FeaturesCase{.name = "TlsWithoutXmpp10",
                     .children = kStartTlsFeature + kPlainOffer,
                     .useTLS = PR_TRUE,
                     .useXmpp10 = PR_FALSE,
                     .result = IM_ERROR_TLS_FAILED},
        FeaturesCase{.name = "SkipAuthentication",
                     .children = kPlainOffer + kBindFeature,
                     .skipAuthentication = PR_TRUE,
                     .states = {"state 8"},
                     .ready = true},
        FeaturesCase{.name = "SkipAuthenticationWhenAlreadyAuthenticated",
                     .children = std::string(kBindFeature),
                     .skipAuthentication = PR_TRUE,
                     .stage = Stage::kAfterAuthentication,
                     .states = {"state 8"},
                     .ready = true},
        FeaturesCase{.name = "SaslBeforeLegacy",
                     .children = kIqAuthFeature + kPlainOffer,
                     .sent = kAuthPlain,
                     .states = {"state 6"}},
        // SASL offered again after its success is not taken: PLAIN after a
        // stronger login would hand over the password itself.
        FeaturesCase{.name = "NoSaslAgainAfterAuthentication",
                     .children = kPlainOffer + kBindFeature,
                     .stage = Stage::kAfterAuthentication,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        FeaturesCase{.name = "NoSaslAgainAfterAuthenticationWithoutBind",
                     .children = kPlainOffer,
                     .stage = Stage::kAfterAuthentication},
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
                     .stage = Stage::kAfterAuthentication,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        // Only the namespace of a feature counts, and text between the
        // features changes nothing.
        FeaturesCase{.name = "FeatureKnownByItsNamespace",
                     .children = "<other xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>",
                     .stage = Stage::kAfterAuthentication,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        FeaturesCase{.name = "WhitespaceBetweenFeatures",
                     .children = "\n  " + std::string(kBindFeature) + "\n  ",
                     .stage = Stage::kAfterAuthentication,
                     .sent = kBindDesk,
                     .states = {"state 7"}},
        FeaturesCase{.name = "NothingAfterAuthentication",
                     .children = "",
                     .stage = Stage::kAfterAuthentication},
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
                     .stage = Stage::kAfterAuthentication,
                     .result = IM_ERROR_TLS_FAILED},
        FeaturesCase{.name = "NoStartTlsNeededOnceStarted",
                     .children = kPlainOffer,
                     .useTLS = PR_TRUE,
                     .stage = Stage::kAfterTls,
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

struct SessionOfferCase {
  const char* name;
  std::string firstFeatures;
  bool sessionRequested;
};

void PrintTo(const SessionOfferCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class FeaturesSessionOffer : public ::testing::TestWithParam<SessionOfferCase> {};

// A session feature is remembered on the way to the STARTTLS child, not
// beyond it, and it stays remembered across the streams that follow.
TEST_P(FeaturesSessionOffer, IsRememberedUpToStartTls) {
  SocketHarness h;
  h.listener->useTLS = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Connected());
  for (const std::string& bytes :
       {ServerHeader() + Features(GetParam().firstFeatures), std::string(kProceed),
        ServerHeader("s2") + Features(Mechanisms({"PLAIN"})), Sasl("success"),
        ServerHeader("s3") + Features(kBindFeature)}) {
    ASSERT_EQ(NS_OK, h.Deliver(bytes)) << bytes;
  }
  h.TakeWritten();

  ASSERT_EQ(NS_OK, h.Deliver(BindResult("alice@example.com/desk")));
  EXPECT_EQ(GetParam().sessionRequested ? kSessionRequest : "", h.TakeWritten());
  EXPECT_EQ(!GetParam().sessionRequested, !h.observer->Matching("ready").empty());
}

INSTANTIATE_TEST_SUITE_P(
    , FeaturesSessionOffer,
    ::testing::Values(
        SessionOfferCase{"BeforeStartTls", kSessionFeature + std::string(kStartTlsFeature), true},
        SessionOfferCase{"AfterStartTls", kStartTlsFeature + std::string(kSessionFeature), false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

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
}

INSTANTIATE_TEST_SUITE_P(, FeaturesQuery,
                         ::testing::Values(QueryCase{"GetUseTLS", PR_TRUE, kStartTlsFeature},
                                           QueryCase{"GetUseXmpp10", PR_TRUE, kStartTlsFeature},
                                           QueryCase{"GetUseSSL", PR_TRUE, Mechanisms({"PLAIN"})},
                                           QueryCase{"GetSkipAuthentication", PR_FALSE,
                                                     Mechanisms({"PLAIN"})}),
                         [](const auto& aInfo) { return std::string(aInfo.param.question); });

}  // namespace
