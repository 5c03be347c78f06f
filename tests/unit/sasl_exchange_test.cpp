// The SASL exchange: the mechanism chosen from the server's list, the auth
// element, the answers to challenges, success with the stream restart and
// the server's proof for DIGEST-MD5, and everything that ends the exchange.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "NegotiationFixture.h"
#include "nsComponentManager.h"

namespace {

using namespace wire;

// A stream whose root has arrived; the features are up to the test.
class SaslExchangeTest : public NegotiationTest {
 protected:
  void SetUp() override {
    NegotiationTest::SetUp();
    Feed(ServerHeader());
    h.observer->Take();
  }
  // Offers `aMechanisms`, expects `aAuth` and fixes the client nonce of a
  // DIGEST-MD5 exchange.
  void Start(const std::string& aMechanisms, const std::string& aAuth) {
    Feed(Features(aMechanisms));
    ASSERT_EQ(aAuth, h.TakeWritten());
    FixNonce(h);
    h.observer->Take();
  }
};

struct ChoiceCase {
  const char* name;
  std::string mechanisms;
  PRBool useAnonymous;
  // Empty: no usable mechanism, IM_ERROR_AUTH_FAILED.
  std::string auth;
};

void PrintTo(const ChoiceCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class SaslExchangeChoice : public SaslExchangeTest,
                           public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SaslExchangeChoice, PicksTheMechanism) {
  const ChoiceCase& row = GetParam();
  h.listener->useAnonymous = row.useAnonymous;
  const nsresult expected = row.auth.empty() ? IM_ERROR_AUTH_FAILED : NS_OK;

  EXPECT_EQ(expected, h.Deliver(Features(row.mechanisms)));

  if (row.auth.empty()) {
    EXPECT_EQ(kStreamClose, h.TakeWritten());
    EXPECT_EQ(nullptr, h.socket->SaslMechanism());
    EXPECT_TRUE(h.observer->Matching("state 6").empty());
  } else {
    EXPECT_EQ(row.auth, h.TakeWritten());
    EXPECT_NE(nullptr, h.socket->SaslMechanism());
    // The owner hears of the step before the auth element goes out.
    EXPECT_EQ(
        std::vector<std::string>({"received 3 stream:features", "state 6", "sent 3 auth internal"}),
        h.observer->events);
  }
}

std::string Names(std::initializer_list<std::string_view> aNames) {
  std::string text;
  for (std::string_view name : aNames) text += "<mechanism>" + std::string(name) + "</mechanism>";
  return text;
}
std::string MechanismsOf(const std::string& aChildren) {
  return "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" + aChildren + "</mechanisms>";
}

INSTANTIATE_TEST_SUITE_P(
    , SaslExchangeChoice,
    ::testing::Values(
        ChoiceCase{"Plain", Mechanisms({"PLAIN"}), PR_FALSE, kAuthPlain},
        ChoiceCase{"DigestMd5AfterPlain", Mechanisms({"PLAIN", "DIGEST-MD5"}), PR_FALSE,
                   kAuthDigestMd5},
        ChoiceCase{"DigestMd5BeforePlain", Mechanisms({"DIGEST-MD5", "PLAIN"}), PR_FALSE,
                   kAuthDigestMd5},
        ChoiceCase{"UnknownNamesPassed", Mechanisms({"SCRAM-SHA-1", "X-OAUTH2", "PLAIN"}), PR_FALSE,
                   kAuthPlain},
        ChoiceCase{"NothingUsable", Mechanisms({"SCRAM-SHA-1", "SCRAM-SHA-256"}), PR_FALSE, ""},
        ChoiceCase{"EmptyList", Mechanisms({}), PR_FALSE, ""},
        ChoiceCase{"AnonymousNotWanted", Mechanisms({"ANONYMOUS"}), PR_FALSE, ""},
        // With anonymous login wanted nothing else will do.
        ChoiceCase{"AnonymousWantedButNotOffered", Mechanisms({"DIGEST-MD5", "PLAIN"}), PR_TRUE,
                   ""},
        ChoiceCase{"AnonymousAfterDigestMd5", Mechanisms({"DIGEST-MD5", "ANONYMOUS"}), PR_TRUE,
                   kAuthAnonymous},
        ChoiceCase{"AnonymousBeforeDigestMd5", Mechanisms({"ANONYMOUS", "DIGEST-MD5"}), PR_TRUE,
                   kAuthAnonymous},
        // Names are compared exactly.
        ChoiceCase{"NameInOtherCase", Mechanisms({"plain", "Digest-MD5"}), PR_FALSE, ""},
        ChoiceCase{"NameWithSpaces", Mechanisms({" PLAIN", "DIGEST-MD5 "}), PR_FALSE, ""},
        // A mechanism's name is the text of its first child, whatever the
        // element is called.
        ChoiceCase{"EmptyMechanismSkipped", MechanismsOf("<mechanism/>" + Names({"PLAIN"})),
                   PR_FALSE, kAuthPlain},
        ChoiceCase{"NameAfterAnElementSkipped",
                   MechanismsOf("<mechanism><x/>DIGEST-MD5</mechanism>" + Names({"PLAIN"})),
                   PR_FALSE, kAuthPlain},
        ChoiceCase{"ChildNameNotExamined", MechanismsOf("<method>PLAIN</method>"), PR_FALSE,
                   kAuthPlain},
        ChoiceCase{"WhitespaceBetweenNames", MechanismsOf("\n " + Names({"PLAIN"}) + "\n"),
                   PR_FALSE, kAuthPlain}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

class SaslExchangeQuery : public SaslExchangeTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(SaslExchangeQuery, FailureEndsTheStep) {
  h.listener->failures[GetParam()] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.Deliver(Features(Mechanisms({"PLAIN"}))));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  EXPECT_TRUE(h.observer->Matching("state 6").empty());
}

INSTANTIATE_TEST_SUITE_P(, SaslExchangeQuery,
                         ::testing::Values("GetUseAnonymous", "GetUsername", "GetPassword",
                                           "GetDomain"),
                         [](const auto& aInfo) { return std::string(aInfo.param); });

struct ReplyCase {
  const char* name;
  std::string reply;
  nsresult result;
  // What the socket answers; a failure also sends the stream end.
  std::string sent;
};

void PrintTo(const ReplyCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class SaslExchangeReply : public SaslExchangeTest,
                          public ::testing::WithParamInterface<ReplyCase> {};

// Replies while DIGEST-MD5 waits for its challenge.
TEST_P(SaslExchangeReply, AnswersOrEndsTheExchange) {
  const ReplyCase& row = GetParam();
  Start(Mechanisms({"DIGEST-MD5"}), kAuthDigestMd5);

  EXPECT_EQ(row.result, h.Deliver(row.reply));

  EXPECT_EQ(NS_SUCCEEDED(row.result) ? row.sent : row.sent + kStreamClose, h.TakeWritten());
  // The exchange goes on until it succeeds or fails.
  EXPECT_EQ(NS_SUCCEEDED(row.result), h.socket->SaslMechanism() != nullptr);
  // Answers to challenges come without a state change.
  EXPECT_EQ(NS_SUCCEEDED(row.result), h.observer->Matching("state ").empty());
}

std::string Challenge(std::string_view aBytes) { return Sasl("challenge", Base64(aBytes)); }

INSTANTIATE_TEST_SUITE_P(
    , SaslExchangeReply,
    ::testing::Values(
        ReplyCase{
            "Challenge", Challenge(kDigestChallenge), NS_OK,
            ResponseElement(DigestResponse("example.com", "OA6MG9tEQGm2hh", kDigestResponseValue))},
        // The challenge ends at its first zero byte.
        ReplyCase{
            "ChallengeCutAtZeroByte",
            Challenge(std::string(kDigestChallenge) + '\0' + ",nonce=\"other\""), NS_OK,
            ResponseElement(DigestResponse("example.com", "OA6MG9tEQGm2hh", kDigestResponseValue))},
        // A lone "=" is empty data: a challenge without directives.
        ReplyCase{"LoneEqualsSign", Sasl("challenge", "="), NS_OK,
                  ResponseElement(DigestResponse("", "", "61af1f7a96c5aa139ad24060c739e669"))},
        ReplyCase{"ChallengeWithoutPadding", Sasl("challenge", "bm9uY2U9ImFiYyI"), NS_OK,
                  ResponseElement(DigestResponse("", "abc", "ea045472e037b4c9de9841ef8fe4af12"))},
        ReplyCase{"ServerFailure", Sasl("failure", "<not-authorized/>"), IM_ERROR_AUTH_FAILED, ""},
        ReplyCase{"ChallengeWithoutChild", Sasl("challenge"), IM_ERROR_AUTH_FAILED, ""},
        ReplyCase{"ChallengeWithAnElement", Sasl("challenge", "<x/>"), IM_ERROR_AUTH_FAILED, ""},
        ReplyCase{"Base64WithSpace", Sasl("challenge", "cmVh bG09"), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"Base64WithLineBreak", Sasl("challenge", "cmVh\nbG09"), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"Base64OutsideTheAlphabet", Sasl("challenge", "cmVh-G09"), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"Base64UrlAlphabet", Sasl("challenge", "cmVh_G09"), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"Base64OneCharacterOver", Sasl("challenge", "cmVhb"), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"Base64PaddingInside", Sasl("challenge", "YQ==YQ=="), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"Base64ThreePaddings", Sasl("challenge", "Y==="), IM_ERROR_BAD_DATA, ""},
        ReplyCase{"ChallengeRefusedByTheMechanism", Challenge("realm=\"unclosed"),
                  IM_ERROR_AUTH_FAILED, ""},
        ReplyCase{"ChallengeJustBelowTheLimit",
                  Challenge("realm=\"" + std::string(2039, 'r') + "\""), NS_OK,
                  ResponseElement(DigestResponse(std::string(2039, 'r'), "",
                                                 "10f90c5e37a469e99e609940bcd1b0a6"))},
        ReplyCase{"ChallengeAtTheLimit", Challenge("realm=\"" + std::string(2040, 'r') + "\""),
                  IM_ERROR_AUTH_FAILED, ""},
        ReplyCase{"OtherSaslElement", Sasl("abort"), IM_ERROR_AUTH_FAILED, ""},
        ReplyCase{"SuccessWithoutTheServersProof", Sasl("success"), IM_ERROR_AUTH_FAILED, ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

struct SuccessCase {
  const char* name;
  std::string mechanisms;
  PRBool useAnonymous;
  std::string auth;
  // The server's messages after the auth element, the last one its
  // success, and what the socket answers to all of them.
  std::vector<std::string> replies;
  std::string answers;
  nsresult result;
};

void PrintTo(const SuccessCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class SaslExchangeSuccess : public SaslExchangeTest,
                            public ::testing::WithParamInterface<SuccessCase> {};

// Success restarts the stream, over a fresh parser and without the XML
// declaration; DIGEST-MD5 must have seen the server's proof by then.
TEST_P(SaslExchangeSuccess, RestartsTheStreamOnceTheServerIsTrusted) {
  const SuccessCase& row = GetParam();
  h.listener->useAnonymous = row.useAnonymous;
  Start(row.mechanisms, row.auth);
  const nsIParser* oldParser = h.socket->Parser();

  nsresult result = NS_OK;
  for (const std::string& reply : row.replies) {
    result = h.Deliver(reply);
    if (NS_FAILED(result)) break;
  }

  EXPECT_EQ(row.result, result);
  if (NS_SUCCEEDED(row.result)) {
    EXPECT_EQ(row.answers + kRestartHeader, h.TakeWritten());
    EXPECT_NE(oldParser, h.socket->Parser());
    // The exchange is over, and its mechanism with it.
    EXPECT_EQ(nullptr, h.socket->SaslMechanism());
    EXPECT_TRUE(h.observer->Matching("state ").empty());
  } else {
    EXPECT_EQ(row.answers + kStreamClose, h.TakeWritten());
  }
}

const std::string kDigestAnswer =
    ResponseElement(DigestResponse("example.com", "OA6MG9tEQGm2hh", kDigestResponseValue));

INSTANTIATE_TEST_SUITE_P(
    , SaslExchangeSuccess,
    ::testing::Values(
        SuccessCase{
            "Plain", Mechanisms({"PLAIN"}), PR_FALSE, kAuthPlain, {Sasl("success")}, "", NS_OK},
        // Additional data means nothing to PLAIN.
        SuccessCase{"PlainWithData",
                    Mechanisms({"PLAIN"}),
                    PR_FALSE,
                    kAuthPlain,
                    {Sasl("success", Base64("whatever"))},
                    "",
                    NS_OK},
        SuccessCase{"Anonymous",
                    Mechanisms({"ANONYMOUS"}),
                    PR_TRUE,
                    kAuthAnonymous,
                    {Sasl("success")},
                    "",
                    NS_OK},
        SuccessCase{"DigestMd5ProofInFinalChallenge",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Challenge(kDigestChallenge), Challenge(kDigestServerProof), Sasl("success")},
                    kDigestAnswer + kEmptyResponse,
                    NS_OK},
        SuccessCase{"DigestMd5ProofWithSuccess",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Challenge(kDigestChallenge), Sasl("success", Base64(kDigestServerProof))},
                    kDigestAnswer,
                    NS_OK},
        SuccessCase{"DigestMd5WithoutProof",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Challenge(kDigestChallenge), Sasl("success")},
                    kDigestAnswer,
                    IM_ERROR_AUTH_FAILED},
        SuccessCase{"DigestMd5WrongProofWithSuccess",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Challenge(kDigestChallenge),
                     Sasl("success", Base64("rspauth=0123456789abcdef0123456789abcdef"))},
                    kDigestAnswer,
                    IM_ERROR_AUTH_FAILED},
        SuccessCase{"DigestMd5WrongProofInFinalChallenge",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Challenge(kDigestChallenge),
                     Challenge("rspauth=0123456789abcdef0123456789abcdef"), Sasl("success")},
                    kDigestAnswer,
                    IM_ERROR_AUTH_FAILED},
        SuccessCase{"DigestMd5UndecodableProof",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Challenge(kDigestChallenge), Sasl("success", "not base64!")},
                    kDigestAnswer,
                    IM_ERROR_AUTH_FAILED},
        // A proof before any digest-response proves nothing.
        SuccessCase{"DigestMd5ProofBeforeAnyChallenge",
                    Mechanisms({"DIGEST-MD5"}),
                    PR_FALSE,
                    kAuthDigestMd5,
                    {Sasl("success", Base64(kDigestServerProof))},
                    "",
                    IM_ERROR_AUTH_FAILED}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(SaslExchangeTest, RestartedStreamIsReadByTheNewParser) {
  Start(Mechanisms({"DIGEST-MD5"}), kAuthDigestMd5);
  Feed(Challenge(kDigestChallenge));
  Feed(Sasl("success", Base64(kDigestServerProof)));
  h.TakeWritten();
  h.observer->Take();

  Feed(ServerHeader("s2") + Features(std::string(kBindFeature) + kSessionFeature));
  EXPECT_EQ(kBindDesk, h.TakeWritten());
}

nsresult FailToCreate(nsISupports*, const nsIID&, void** aResult) {
  *aResult = nullptr;
  return NS_ERROR_OUT_OF_MEMORY;
}

TEST_F(SaslExchangeTest, SuccessWithoutANewParserWritesNoHeader) {
  Start(Mechanisms({"PLAIN"}), kAuthPlain);
  nsComponentOverride noParser(NS_PARSER_CID, &FailToCreate);

  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, h.Deliver(Sasl("success")));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

}  // namespace
