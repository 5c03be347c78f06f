// Whole logins through the fakes, from the first stream header to
// STATUS_READY: every byte the socket writes on the way, the owner's state
// sequence, and stanzas in both directions afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ElementFactory.h"
#include "NegotiationFixture.h"

namespace {

using namespace wire;

// One server message and everything the socket writes in answer.
struct Exchange {
  std::string server;
  std::string client;
};

struct LoginCase {
  const char* name;
  std::function<void(FakeListener&)> configure;
  std::vector<Exchange> exchanges;
  // What the owner hears besides the elements, from the connection on.
  std::vector<std::string> events;
  bool startsTls;
};

void PrintTo(const LoginCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class NegotiationLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(NegotiationLogin, ReachesReadyWithExactlyTheseBytes) {
  const LoginCase& row = GetParam();
  SocketHarness h;
  if (row.configure) row.configure(*h.listener);
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(
      std::string(kDeclaration) + (h.listener->useXmpp10 ? kRestartHeader : kHeaderWithoutVersion),
      h.TakeWritten());
  const nsCOMPtr<FakeSecurityControl> control = h.Transport()->security;
  EXPECT_EQ(row.startsTls, control != nullptr);

  for (const Exchange& exchange : row.exchanges) {
    SCOPED_TRACE(exchange.server);
    ASSERT_EQ(NS_OK, h.Deliver(exchange.server));
    EXPECT_EQ(exchange.client, h.TakeWritten());
    // The client nonce of a DIGEST-MD5 exchange is fixed as soon as the
    // mechanism exists, so that its answers are known.
    FixNonce(h);
  }

  std::vector<std::string> heard;
  for (const std::string& event : h.observer->events) {
    if (!event.starts_with("received ") && !event.starts_with("sent ")) heard.push_back(event);
  }
  EXPECT_EQ(row.events, heard);
  EXPECT_EQ(row.startsTls ? 1u : 0u, control ? control->startTlsCalls : 0u);
  PRBool started = PR_FALSE;
  h.socket->GetTlsStarted(&started);
  EXPECT_EQ(row.startsTls, static_cast<bool>(started));

  // The stream now carries stanzas both ways.
  h.observer->Take();
  nsIDOMDocument* document = h.socket->Document();
  nsCOMPtr<nsIDOMElement> message = WithChildren(
      NewElement(document, u"jabber:client", u"message", {{u"to", u"bob@example.com"}}),
      {WithChildren(NewElement(document, u"jabber:client", u"body"), {NewText(document, u"hi")})});
  EXPECT_EQ(NS_OK, h.socket->Send(message, ELEMENT_KIND_TOP_LEVEL));
  EXPECT_EQ("<message to=\"bob@example.com\"><body>hi</body></message>", h.TakeWritten());
  ASSERT_EQ(NS_OK, h.Deliver("<message from='bob@example.com'><body>hello</body></message>"));
  EXPECT_EQ(std::vector<std::string>({"sent 3 message send", "received 3 message"}),
            h.observer->events);
}

const std::string kDigestAnswer =
    ResponseElement(DigestResponse("example.com", "OA6MG9tEQGm2hh", kDigestResponseValue));
const std::string kLegacyDigest =
    "<iq id=\"auth_1\" type=\"set\"><query xmlns=\"jabber:iq:auth\"><username>alice</username>"
    "<digest>3d1121b21f6287dc58010ebe9a95fa84ee2483d4</digest><resource>desk</resource></query>"
    "</iq>";
const std::string kLegacyPassword =
    "<iq id=\"auth_1\" type=\"set\"><query xmlns=\"jabber:iq:auth\"><username>alice</username>"
    "<password>secret</password><resource>desk</resource></query></iq>";

void WantTls(FakeListener& aListener) { aListener.useTLS = PR_TRUE; }

INSTANTIATE_TEST_SUITE_P(
    , NegotiationLogin,
    ::testing::Values(
        LoginCase{
            "StartTlsDigestMd5ProofInFinalChallenge",
            WantTls,
            {{ServerHeader("s1") + Features(kStartTlsFeature + Mechanisms({"DIGEST-MD5", "PLAIN"})),
              kStartTls},
             {kProceed, kRestartHeader},
             {ServerHeader("s2") + Features(Mechanisms({"PLAIN", "DIGEST-MD5"})), kAuthDigestMd5},
             {Sasl("challenge", Base64(kDigestChallenge)), kDigestAnswer},
             {Sasl("challenge", Base64(kDigestServerProof)), kEmptyResponse},
             {Sasl("success"), kRestartHeader},
             {ServerHeader("s3") + Features(std::string(kBindFeature) + kSessionFeature),
              kBindDesk},
             {BindResult("alice@example.com/desk"), kSessionRequest},
             {Iq("session_1", "result"), ""}},
            {"state 4", "state 5", "state 6", "state 7", "resource desk", "state 7", "state 8",
             "ready"},
            true},
        LoginCase{"StartTlsDigestMd5ProofWithSuccess",
                  WantTls,
                  {{ServerHeader("s1") + Features(kStartTlsFeature), kStartTls},
                   {kProceed, kRestartHeader},
                   {ServerHeader("s2") + Features(Mechanisms({"DIGEST-MD5"})), kAuthDigestMd5},
                   {Sasl("challenge", Base64(kDigestChallenge)), kDigestAnswer},
                   {Sasl("success", Base64(kDigestServerProof)), kRestartHeader},
                   {ServerHeader("s3") + Features(std::string(kBindFeature) + kSessionFeature),
                    kBindDesk},
                   {BindResult("alice@example.com/desk"), kSessionRequest},
                   {Iq("session_1", "result"), ""}},
                  {"state 4", "state 5", "state 6", "state 7", "resource desk", "state 7",
                   "state 8", "ready"},
                  true},
        LoginCase{"PlainWithoutSession",
                  {},
                  {{ServerHeader() + Features(Mechanisms({"PLAIN"})), kAuthPlain},
                   {Sasl("success"), kRestartHeader},
                   {ServerHeader("s2") + Features(kBindFeature), kBindDesk},
                   {BindResult("alice@example.com/desk"), ""}},
                  {"state 4", "state 6", "state 7", "resource desk", "state 8", "ready"},
                  false},
        LoginCase{"AnonymousWithAResourceOfTheServers",
                  [](FakeListener& aListener) {
                    aListener.useAnonymous = PR_TRUE;
                    aListener.resource = u"";
                  },
                  {{ServerHeader() + Features(Mechanisms({"PLAIN", "ANONYMOUS"})), kAuthAnonymous},
                   {Sasl("success"), kRestartHeader},
                   {ServerHeader("s2") + Features(std::string(kBindFeature) + kSessionFeature),
                    "<iq id=\"bind_1\" type=\"set\">"
                    "<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/></iq>"},
                   {BindResult("x7@example.com/r1d2"), kSessionRequest},
                   {Iq("session_1", "result"), ""}},
                  {"state 4", "state 6", "state 7", "resource r1d2", "state 7", "state 8", "ready"},
                  false},
        LoginCase{"LegacyWithoutXmpp10",
                  [](FakeListener& aListener) { aListener.useXmpp10 = PR_FALSE; },
                  {{ServerHeader("s1", ""), kLegacyQuery},
                   {Iq("auth_1", "result", kDigestOffer), kLegacyDigest},
                   {Iq("auth_1", "result"), ""}},
                  {"state 4", "state 6", "state 8", "ready"},
                  false},
        LoginCase{"LegacyWithAnOldServer",
                  {},
                  {{ServerHeader("s1", ""), kLegacyQuery},
                   {Iq("auth_1", "result",
                       "<query xmlns='jabber:iq:auth'><username/><password/><resource/></query>"),
                    kLegacyPassword},
                   {Iq("auth_1", "result"), ""}},
                  {"state 4", "state 6", "state 8", "ready"},
                  false},
        LoginCase{"LegacyWhenNoSaslIsOffered",
                  {},
                  {{ServerHeader("s1") + Features(kIqAuthFeature), kLegacyQuery},
                   {Iq("auth_1", "result", kDigestOffer), kLegacyDigest},
                   {Iq("auth_1", "result"), ""}},
                  {"state 4", "state 6", "state 8", "ready"},
                  false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
