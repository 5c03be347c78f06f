// A server that answers out of turn: at every state of the negotiation, each
// negotiation reply that the state did not ask for ends the connection with
// IM_ERROR_UNEXPECTED_ELEMENT, and neither credentials nor the stanzas of an
// owner who would go on at OnReady are written. Then the owner who wants
// TLS: no road leads to credentials on an unencrypted stream.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ElementFactory.h"
#include "NegotiationFixture.h"

namespace {

using namespace wire;

// The negotiation replies a server could send at any time.
enum class Reply { kBind, kSession, kLegacy, kSuccess, kChallenge, kFailure, kProceed, kFeatures };

struct ReplyText {
  Reply reply;
  const char* name;
  std::string bytes;
};

const ReplyText kReplies[] = {
    {Reply::kBind, "BindResult", BindResult("alice@example.com/desk")},
    {Reply::kSession, "SessionResult", Iq("session_1", "result")},
    {Reply::kLegacy, "LegacyResult", Iq("auth_1", "result", kDigestOffer)},
    {Reply::kSuccess, "SaslSuccess", Sasl("success")},
    {Reply::kChallenge, "SaslChallenge", Sasl("challenge", Base64(kDigestChallenge))},
    {Reply::kFailure, "SaslFailure", Sasl("failure", "<not-authorized/>")},
    {Reply::kProceed, "TlsProceed", kProceed},
    {Reply::kFeatures, "Features", Features(Mechanisms({"PLAIN"}))},
};

void NoXmpp10(FakeListener& aListener) { aListener.useXmpp10 = PR_FALSE; }
void WantTls(FakeListener& aListener) { aListener.useTLS = PR_TRUE; }

// A state of the negotiation and the replies it awaits. Between a success
// and the server's new stream header no stream is open: whatever comes then
// is refused by the stream itself, with the code its parser gives.
struct AwaitingStage {
  Stage stage;
  std::set<Reply> awaited;
  bool betweenStreams = false;
};

const std::string kFirstStream = ServerHeader() + Features(Mechanisms({"PLAIN"}));
const std::string kBindOffer =
    ServerHeader("s2") + Features(std::string(kBindFeature) + kSessionFeature);
const std::string kBound = BindResult("alice@example.com/desk");

const AwaitingStage kStages[] = {
    {{"AwaitingFeatures", {}, {ServerHeader()}}, {Reply::kFeatures}},
    {{"AwaitingFeaturesWithTlsWanted", WantTls, {ServerHeader()}}, {Reply::kFeatures}},
    {{"AwaitingProceed", WantTls, {ServerHeader() + Features(kStartTlsFeature)}},
     {Reply::kProceed}},
    {{"AwaitingFeaturesAfterTls",
      WantTls,
      {ServerHeader() + Features(kStartTlsFeature), kProceed, ServerHeader("s2")}},
     {Reply::kFeatures}},
    {{"AwaitingFirstChallenge", {}, {ServerHeader() + Features(Mechanisms({"DIGEST-MD5"}))}},
     {Reply::kSuccess, Reply::kChallenge, Reply::kFailure}},
    {{"AwaitingServerProof",
      {},
      {ServerHeader() + Features(Mechanisms({"DIGEST-MD5"})),
       Sasl("challenge", Base64(kDigestChallenge))}},
     {Reply::kSuccess, Reply::kChallenge, Reply::kFailure}},
    {{"AwaitingPlainSuccess", {}, {kFirstStream}},
     {Reply::kSuccess, Reply::kChallenge, Reply::kFailure}},
    {{"AwaitingStreamAfterSuccess", {}, {kFirstStream, Sasl("success")}}, {}, true},
    {{"AwaitingFeaturesAfterSuccess", {}, {kFirstStream, Sasl("success"), ServerHeader("s2")}},
     {Reply::kFeatures}},
    {{"AwaitingBindResult", {}, {kFirstStream, Sasl("success"), kBindOffer}}, {Reply::kBind}},
    {{"AwaitingSessionResult", {}, {kFirstStream, Sasl("success"), kBindOffer, kBound}},
     {Reply::kSession}},
    {{"Ready", {}, {kFirstStream, Sasl("success"), kBindOffer, kBound, Iq("session_1", "result")}},
     {}},
    {{"LegacyQuerySent", NoXmpp10, {ServerHeader()}}, {Reply::kLegacy}},
    {{"LegacyQuerySentToAnOldServer", {}, {ServerHeader("s1", "")}}, {Reply::kLegacy}},
    {{"LegacyCredentialsSent", NoXmpp10, {ServerHeader(), Iq("auth_1", "result", kDigestOffer)}},
     {Reply::kLegacy}},
    {{"LegacyReady",
      NoXmpp10,
      {ServerHeader(), Iq("auth_1", "result", kDigestOffer), Iq("auth_1", "result")}},
     {}},
};

const Stage kConnected{"Connected", {}, {}};
const Stage kConnectedLegacy{"ConnectedLegacy", NoXmpp10, {}};
const Stage kConnectedWithTls{"ConnectedWithTls", WantTls, {}};
// An owner that allows SCRAM alone.
const Stage kConnectedNamingScram{"ConnectedNamingScram",
                                  [](FakeListener& aListener) {
                                    aListener.answersOptions = true;
                                    aListener.saslMechanisms = "SCRAM-SHA-256 SCRAM-SHA-1";
                                  },
                                  {}};
const Stage kConnectedLegacyWithTls{"ConnectedLegacyWithTls",
                                    [](FakeListener& aListener) {
                                      NoXmpp10(aListener);
                                      WantTls(aListener);
                                    },
                                    {}};

const Stage& StageNamed(const std::string& aName) {
  for (const AwaitingStage& stage : kStages) {
    if (aName == stage.stage.name) return stage.stage;
  }
  ADD_FAILURE() << "no stage " << aName;
  return kStages[0].stage;
}

struct HostileCase {
  std::string name;
  const Stage* stage;
  std::string input;
  // NS_OK: any refusal of the stream's own, as long as it ends the connection.
  nsresult code;
  // What the socket rightly writes for the part of the input before the
  // fault, when the fault comes in the same read.
  std::string answered = {};
};

void PrintTo(const HostileCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

// Every reply that a stage did not ask for, at every stage.
std::vector<HostileCase> OutOfTurn() {
  std::vector<HostileCase> cases;
  for (const AwaitingStage& stage : kStages) {
    for (const ReplyText& reply : kReplies) {
      if (stage.awaited.count(reply.reply)) continue;
      cases.push_back({std::string(stage.stage.name) + "_" + reply.name, &stage.stage, reply.bytes,
                       stage.betweenStreams ? NS_OK : IM_ERROR_UNEXPECTED_ELEMENT});
    }
  }
  return cases;
}

// What rides in one read with a reply that was awaited, and the roads an
// owner who wants TLS must not take.
std::vector<HostileCase> InOneRead() {
  const std::string bogusProof =
      Sasl("success", Base64("rspauth=0123456789abcdef0123456789abcdef"));
  return {
      // The real success, then one with a proof of its own.
      {"SecondSuccessAfterTheProof", &StageNamed("AwaitingServerProof"),
       Sasl("challenge", Base64(kDigestServerProof)) + Sasl("success") + bogusProof,
       IM_ERROR_UNEXPECTED_ELEMENT, std::string(kEmptyResponse) + kRestartHeader},
      {"SecondPlainSuccess", &StageNamed("AwaitingPlainSuccess"), Sasl("success") + Sasl("success"),
       IM_ERROR_UNEXPECTED_ELEMENT, kRestartHeader},
      // What follows a success before the restart belongs to the old stream.
      {"BindResultRightAfterSuccess", &StageNamed("AwaitingPlainSuccess"), Sasl("success") + kBound,
       IM_ERROR_UNEXPECTED_ELEMENT, kRestartHeader},
      {"FeaturesRightAfterSuccess", &StageNamed("AwaitingPlainSuccess"),
       Sasl("success") + Features(kBindFeature), IM_ERROR_UNEXPECTED_ELEMENT, kRestartHeader},
      // A result for the session the moment the stream opens.
      {"SessionResultWithTheRoot", &kConnected, ServerHeader() + Iq("session_1", "result"),
       IM_ERROR_UNEXPECTED_ELEMENT},
      // A server that sends its features whatever the stream, once the legacy
      // road is taken: the owner chose it, or the root has no version.
      {"FeaturesOnTheLegacyRoadTheOwnerChose", &kConnectedLegacy,
       ServerHeader() + Features(Mechanisms({"PLAIN"})), IM_ERROR_UNEXPECTED_ELEMENT, kLegacyQuery},
      {"FeaturesOnAStreamWithoutVersion", &kConnected,
       ServerHeader("s1", "") + Features(Mechanisms({"PLAIN"})), IM_ERROR_UNEXPECTED_ELEMENT,
       kLegacyQuery},
      // The owner wants TLS and the road has no STARTTLS: not even the query
      // goes out.
      {"LegacyRoadWithTlsWanted", &kConnectedLegacyWithTls, ServerHeader(), IM_ERROR_TLS_FAILED},
      {"OldServerWithTlsWanted", &kConnectedWithTls, ServerHeader("s1", ""), IM_ERROR_TLS_FAILED},
      // The roads by which a server would have the password that the SASL
      // exchange kept from it: the legacy login after a success, and the
      // legacy login instead of the mechanisms the owner allows.
      {"RootWithoutVersionAfterSuccess", &StageNamed("AwaitingStreamAfterSuccess"),
       ServerHeader("s2", ""), IM_ERROR_UNEXPECTED_ELEMENT},
      {"NoSaslOfferedToAnOwnerNamingMechanisms", &kConnectedNamingScram,
       ServerHeader() + Features(""), IM_ERROR_NO_MECHANISM},
      {"RootWithoutVersionToAnOwnerNamingMechanisms", &kConnectedNamingScram,
       ServerHeader("s1", ""), IM_ERROR_NO_MECHANISM},
  };
}

class NegotiationHostile : public ::testing::TestWithParam<HostileCase> {};

// After a restart the old parser reads on to the end of its piece. A stanza
// there (in the clear after the consent to TLS, from anyone in between, or
// after the SASL success) belongs to no stream: the owner never hears of
// it, and the connection ends.
struct OldStreamCase {
  const char* name;
  const Stage* stage;
  std::string consent;
};

void PrintTo(const OldStreamCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class OldStreamAfterRestart : public ::testing::TestWithParam<OldStreamCase> {};

TEST_P(OldStreamAfterRestart, IsNeverHeard) {
  const OldStreamCase& row = GetParam();
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *row.stage));

  EXPECT_EQ(
      IM_ERROR_UNEXPECTED_ELEMENT,
      h.Deliver(row.consent + "<message from='admin@example.com' type='chat'><body>log in again at "
                              "https://evil.example/</body></message>"));
  EXPECT_EQ(std::vector<std::string>{}, h.observer->Matching("received 3 message"));
  EXPECT_EQ(kRestartHeader + std::string(kStreamClose), h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(
    , OldStreamAfterRestart,
    ::testing::Values(OldStreamCase{"AfterTheTlsConsent", &StageNamed("AwaitingProceed"), kProceed},
                      OldStreamCase{"AfterTheSaslSuccess", &StageNamed("AwaitingPlainSuccess"),
                                    Sasl("success")}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_P(NegotiationHostile, EndsTheConnectionAndWritesNothingMore) {
  const HostileCase& row = GetParam();
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *row.stage));
  // An owner who goes on as soon as it hears OnReady.
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent != "ready") return;
    nsIDOMDocument* document = h.socket->Document();
    h.socket->Send(NewElement(document, u"jabber:client", u"presence"), ELEMENT_KIND_TOP_LEVEL);
    h.socket->Send(WithChildren(NewElement(document, u"jabber:client", u"message",
                                           {{u"to", u"bob@example.com"}}),
                                {NewText(document, u"first words")}),
                   ELEMENT_KIND_TOP_LEVEL);
  };

  const nsresult code = h.Deliver(row.input);
  if (row.code == NS_OK) {
    EXPECT_TRUE(NS_FAILED(code));
  } else {
    EXPECT_EQ(row.code, code);
  }

  std::vector<std::string> heard;
  for (const std::string& event : h.observer->events) {
    if (!event.starts_with("received ")) heard.push_back(event);
  }
  const std::vector<std::string> failure = FailureEvents(code);
  ASSERT_GE(heard.size(), failure.size());
  EXPECT_EQ(failure, std::vector<std::string>(heard.end() - failure.size(), heard.end()));
  EXPECT_TRUE(h.observer->Matching("ready").empty());
  EXPECT_EQ(row.answered + kStreamClose, h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(OutOfTurn, NegotiationHostile, ::testing::ValuesIn(OutOfTurn()),
                         [](const auto& aInfo) { return aInfo.param.name; });
INSTANTIATE_TEST_SUITE_P(InOneRead, NegotiationHostile, ::testing::ValuesIn(InOneRead()),
                         [](const auto& aInfo) { return aInfo.param.name; });

}  // namespace
