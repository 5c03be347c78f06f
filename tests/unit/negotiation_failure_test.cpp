// How a negotiation ends badly: every failure of the negotiation reaches
// the owner through OnError and ends in a disconnect; a stream error at any
// step does the same; a server that breaks off leaves a socket that can
// connect again; and hostile input ends the step with a clear code or is
// taken without harm.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "NegotiationStages.h"

namespace {

using namespace wire;
using namespace stages;

// Every stage, for the faults that can strike anywhere.
const Stage* const kEveryStage[] = {&kConnected,
                                    &kAwaitingFeatures,
                                    &kAwaitingProceed,
                                    &kAwaitingChallenge,
                                    &kAwaitingSuccess,
                                    &kAwaitingBindResult,
                                    &kAwaitingSessionResult,
                                    &kReady,
                                    &kAwaitingLegacyQueryResult,
                                    &kAwaitingLegacyCredentialsResult,
                                    &kLegacyReady};

struct FailureCase {
  const char* name;
  const Stage* stage;
  std::string fault;
  nsresult code;
  std::function<void(SocketHarness&)> prepare = {};
};

void PrintTo(const FailureCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class NegotiationFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(NegotiationFailure, ReachesTheOwnerAndDisconnects) {
  const FailureCase& row = GetParam();
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *row.stage));
  if (row.prepare) row.prepare(h);

  EXPECT_EQ(row.code, h.Deliver(row.fault));

  // What a refusal's words say is server_refusal_test's.
  std::vector<std::string> heard;
  for (const std::string& event : h.observer->events) {
    if (!event.starts_with("received ") && !event.starts_with("detail ")) heard.push_back(event);
  }
  EXPECT_EQ(FailureEvents(row.code), heard);
  // Nothing but our stream end answers the fault.
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  PRBool connected = PR_TRUE;
  h.socket->GetConnected(&connected);
  EXPECT_FALSE(connected);
}

INSTANTIATE_TEST_SUITE_P(
    , NegotiationFailure,
    ::testing::Values(
        FailureCase{"RootThatIsNotAStream", &kConnected,
                    "<?xml version='1.0'?><html xmlns='http://www.w3.org/1999/xhtml'>",
                    IM_ERROR_NOT_A_STREAM},
        FailureCase{"NoUsableMechanism", &kAwaitingFeatures, Features(Mechanisms({"SCRAM-SHA-1"})),
                    IM_ERROR_AUTH_FAILED},
        FailureCase{"TlsStripped", &kAwaitingFeatures, Features(Mechanisms({"PLAIN"})),
                    IM_ERROR_TLS_FAILED, [](SocketHarness& aH) { aH.listener->useTLS = PR_TRUE; }},
        FailureCase{"TlsRefused", &kAwaitingProceed,
                    "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", IM_ERROR_TLS_FAILED},
        FailureCase{"TlsCannotStart", &kAwaitingProceed, kProceed, IM_ERROR_TLS_FAILED,
                    [](SocketHarness& aH) {
                      aH.Transport()->security->startTlsFailure = NS_ERROR_NET_RESET;
                    }},
        FailureCase{"SaslElementWithoutExchange", &kAwaitingFeatures, Sasl("success"),
                    IM_ERROR_UNEXPECTED_ELEMENT},
        FailureCase{"SaslFailure", &kAwaitingChallenge, Sasl("failure", "<not-authorized/>"),
                    IM_ERROR_AUTH_FAILED},
        FailureCase{"ChallengeWithoutContent", &kAwaitingChallenge, Sasl("challenge"),
                    IM_ERROR_AUTH_FAILED},
        FailureCase{"ChallengeNotBase64", &kAwaitingChallenge, Sasl("challenge", "a b"),
                    IM_ERROR_BAD_DATA},
        FailureCase{"ChallengeRefused", &kAwaitingChallenge, Sasl("challenge", Base64("realm=")),
                    IM_ERROR_AUTH_FAILED},
        FailureCase{"SuccessWithoutProof", &kAwaitingSuccess, Sasl("success"),
                    IM_ERROR_AUTH_FAILED},
        FailureCase{"LegacyReplyAfterAuthentication", &kReady, Iq("auth_1", "result"),
                    IM_ERROR_UNEXPECTED_ELEMENT},
        FailureCase{"LegacyQueryError", &kAwaitingLegacyQueryResult, Iq("auth_1", "error"),
                    IM_ERROR_AUTH_FAILED},
        FailureCase{"LegacyCredentialsError", &kAwaitingLegacyCredentialsResult,
                    Iq("auth_1", "error"), IM_ERROR_AUTH_FAILED},
        FailureCase{"BindResultAfterBinding", &kAwaitingSessionResult,
                    BindResult("alice@example.com/desk"), IM_ERROR_UNEXPECTED_ELEMENT},
        FailureCase{"BindError", &kAwaitingBindResult, Iq("bind_1", "error"),
                    IM_ERROR_SESSION_SETUP_FAILED},
        FailureCase{"BindResultWithoutJid", &kAwaitingBindResult, Iq("bind_1", "result"),
                    IM_ERROR_SESSION_SETUP_FAILED},
        FailureCase{"SessionResultWhenEstablished", &kReady, Iq("session_1", "result"),
                    IM_ERROR_UNEXPECTED_ELEMENT},
        FailureCase{"SessionResultAfterLegacyLogin", &kLegacyReady, Iq("session_1", "result"),
                    IM_ERROR_UNEXPECTED_ELEMENT},
        FailureCase{"SessionError", &kAwaitingSessionResult, Iq("session_1", "error"),
                    IM_ERROR_SESSION_SETUP_FAILED}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

class NegotiationStreamError : public ::testing::TestWithParam<const Stage*> {};

// The server's stream error is shown to the owner and ends the connection,
// whatever step was under way.
TEST_P(NegotiationStreamError, EndsTheConnectionAtEveryStep) {
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *GetParam()));
  const std::string header = GetParam()->server.empty() ? ServerHeader() : "";

  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, h.Deliver(header + kStreamError));

  std::vector<std::string> expected = FailureEvents(IM_ERROR_UNEXPECTED_ELEMENT);
  expected.insert(expected.begin(), "received 3 stream:error");
  std::vector<std::string> heard;
  for (const std::string& event : h.observer->events) {
    if (!event.starts_with("received 1 ")) heard.push_back(event);
  }
  EXPECT_EQ(expected, heard);
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(, NegotiationStreamError, ::testing::ValuesIn(kEveryStage),
                         [](const auto& aInfo) { return std::string(aInfo.param->name); });

class NegotiationBreakOff : public ::testing::TestWithParam<const Stage*> {};

// The connection drops in the middle of a step: nothing hangs, the owner
// hears that it was lost, and the next Connect negotiates from the start.
TEST_P(NegotiationBreakOff, SocketCanConnectAgain) {
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *GetParam()));

  h.Pump()->Stop(NS_ERROR_NET_RESET);
  EXPECT_EQ(std::vector<std::string>({"error " + HexCode(NS_ERROR_NET_RESET),
                                      "disconnected " + HexCode(NS_ERROR_NET_RESET), "state 0"}),
            h.observer->Take());
  EXPECT_EQ("", h.TakeWritten());

  FakeTransport* first = h.Transport();
  ASSERT_EQ(NS_OK, h.socket->Connect());
  ASSERT_NE(first, h.Transport());
  PRBool flag = PR_TRUE;
  h.socket->GetTlsStarted(&flag);
  EXPECT_FALSE(flag);
  h.socket->GetXmpp10Stream(&flag);
  EXPECT_FALSE(flag);
  ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
  EXPECT_EQ(
      std::string(kDeclaration) + (h.listener->useXmpp10 ? kRestartHeader : kHeaderWithoutVersion),
      h.TakeWritten());

  // The new stream starts the negotiation over.
  if (h.listener->useXmpp10) {
    h.listener->useTLS = PR_FALSE;
    ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("n1") + Features(Mechanisms({"PLAIN"}))));
    EXPECT_EQ(kAuthPlain, h.TakeWritten());
  } else {
    ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("n1")));
    EXPECT_EQ(kLegacyQuery, h.TakeWritten());
  }
}

INSTANTIATE_TEST_SUITE_P(, NegotiationBreakOff, ::testing::ValuesIn(kEveryStage),
                         [](const auto& aInfo) { return std::string(aInfo.param->name); });

struct HostileCase {
  const char* name;
  const Stage* stage;
  std::string input;
  nsresult code;
  // What the socket answers when it takes the input.
  std::string sent;
};

void PrintTo(const HostileCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

std::string Repeated(const std::string& aPiece, size_t aCount) {
  std::string text;
  text.reserve(aPiece.size() * aCount);
  for (size_t i = 0; i < aCount; ++i) text += aPiece;
  return text;
}

class NegotiationHostileServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(NegotiationHostileServer, ClearCodeAndNothingElseSent) {
  const HostileCase& row = GetParam();
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *row.stage));

  EXPECT_EQ(row.code, h.Deliver(row.input));
  EXPECT_EQ(NS_FAILED(row.code) ? std::string(kStreamClose) : row.sent, h.TakeWritten());
  EXPECT_EQ(NS_FAILED(row.code), !h.observer->Matching("error ").empty());
}

INSTANTIATE_TEST_SUITE_P(
    , NegotiationHostileServer,
    ::testing::Values(
        HostileCase{
            "MegabyteChallenge", &kAwaitingChallenge,
            Sasl("challenge", Base64("realm=\"" + std::string(1 << 20, 'r') + "\",nonce=\"n\"")),
            IM_ERROR_AUTH_FAILED, ""},
        HostileCase{"MegabyteChallengeNotBase64", &kAwaitingChallenge,
                    Sasl("challenge", std::string(1 << 20, '!')), IM_ERROR_BAD_DATA, ""},
        HostileCase{"DirectiveWithoutClosingQuote", &kAwaitingChallenge,
                    Sasl("challenge", Base64("realm=\"example.com,nonce=\"abc")),
                    IM_ERROR_AUTH_FAILED, ""},
        HostileCase{"ChallengeOfOnlyZeroBytes", &kAwaitingChallenge,
                    Sasl("challenge", Base64(std::string(64, '\0'))), NS_OK,
                    ResponseElement(DigestResponse("", "", "61af1f7a96c5aa139ad24060c739e669"))},
        HostileCase{"MegabyteJidWithoutResource", &kAwaitingBindResult,
                    Iq("bind_1", "result", "<jid>" + std::string(1 << 20, 'j') + "</jid>"),
                    IM_ERROR_SESSION_SETUP_FAILED, ""},
        HostileCase{"BindResultWithoutJid", &kAwaitingBindResult,
                    Iq("bind_1", "result", "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"),
                    IM_ERROR_SESSION_SETUP_FAILED, ""},
        HostileCase{"TenThousandUnknownFeatures", &kAwaitingFeatures,
                    Features(Repeated("<x xmlns='urn:example:x'/>", 10000) + Mechanisms({"PLAIN"})),
                    NS_OK, kAuthPlain},
        HostileCase{"TenThousandMechanisms", &kAwaitingFeatures,
                    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>" +
                        Repeated("<mechanism>X-UNKNOWN</mechanism>", 10000) +
                        "<mechanism>PLAIN</mechanism></mechanisms></stream:features>",
                    NS_OK, kAuthPlain},
        HostileCase{"TenThousandSessionFeatures", &kAwaitingFeatures,
                    Features(Repeated(kSessionFeature, 10000)), NS_OK, kLegacyQuery},
        HostileCase{"TenThousandStartTlsOffersUnwanted", &kAwaitingFeatures,
                    Features(Repeated(kStartTlsFeature, 10000)), NS_OK, kLegacyQuery}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
