// A whole login over the real stack (TCP, STARTTLS with certificate
// checks, the parser) against a scripted server, for what the real
// servers on these machines never send: the DIGEST-MD5 server proof as the
// additional data of the SASL success rather than as a final challenge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CountingNoise.h"
#include "FakeListener.h"
#include "FakeObserver.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "WireText.h"
#include "nsPlatformSettings.h"
#include "sasl/imSaslDigestMd5.h"
#include "xmpp/imXmppSocket.h"

namespace {

using Server = ScriptedServer;

constexpr char kTrustAnchors[] = "security.trust_anchors";

constexpr char kHeader[] =
    "<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\" "
    "to=\"example.test\" version=\"1.0\">";
constexpr char kServerHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='s1' from='example.test' version='1.0'>";
constexpr char kChallenge[] =
    "realm=\"example.test\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,"
    "algorithm=md5-sess";
// For "alice" with "secret", the client nonce of CountingNoise; computed
// independently with Python's hashlib.
constexpr char kDigestResponse[] =
    "username=\"alice\",realm=\"example.test\",nonce=\"OA6MG9tEQGm2hh\","
    "cnonce=\"AQIDBAUGBwgJCgsM\",nc=00000001,qop=auth,digest-uri=\"xmpp/example.test\","
    "response=acc95c6f37a1e5b07f6a330ac3066ec8,charset=utf-8";
constexpr char kServerProof[] = "rspauth=0664bdc22ebb80db78c8c34e0ea7465f";

struct ProofCase {
  const char* name;
  std::string proof;
  bool accepted;
};

class ScriptedLogin : public ::testing::TestWithParam<ProofCase> {
 protected:
  void SetUp() override { NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile); }
  void TearDown() override { NS_ClearPlatformSetting(kTrustAnchors); }
};

// The proof in the success is checked before the stream restarts: the
// right one leads on to binding and the session, a wrong one ends the
// connection without another byte of ours but the stream end.
TEST_P(ScriptedLogin, ServerProofWithTheSuccess) {
  const ProofCase& row = GetParam();
  Server::Script script = {
      Server::Expect(wire::kDeclaration + std::string(kHeader)),
      Server::Send(kServerHeader +
                   wire::Features("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")),
      Server::Expect(wire::kStartTls),
      Server::Send(wire::kProceed),
      Server::StartTls(TestCertificates::Get().good),
      Server::Expect(kHeader),
      Server::Send(kServerHeader + wire::Features(wire::Mechanisms({"DIGEST-MD5"}))),
      Server::Expect(wire::kAuthDigestMd5),
      Server::Send(wire::Sasl("challenge", wire::Base64(kChallenge))),
      Server::Expect(wire::ResponseElement(kDigestResponse)),
      Server::Send(wire::Sasl("success", wire::Base64(row.proof)))};
  if (row.accepted) {
    script.insert(
        script.end(),
        {Server::Expect(kHeader),
         Server::Send(kServerHeader +
                      wire::Features(std::string(wire::kBindFeature) + wire::kSessionFeature)),
         Server::Expect(wire::kBindDesk), Server::Send(wire::BindResult("alice@example.test/desk")),
         Server::Expect(wire::kSessionRequest),
         Server::Send("<iq id='session_1' type='result'/>")});
  }
  script.insert(script.end(), {Server::Expect(wire::kStreamClose), Server::ExpectEnd()});
  Server server("127.0.0.1", {script});

  nsCOMPtr<FakeListener> listener = new FakeListener;
  listener->domain = "example.test";
  listener->server = "127.0.0.1";
  listener->serverPort = server.Port();
  listener->useTLS = PR_TRUE;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
  // The client nonce is fixed as soon as the mechanism exists, before the
  // challenge can arrive.
  observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent != "sent 3 auth internal") return;
    if (auto* digest = dynamic_cast<imSaslDigestMd5*>(socket->SaslMechanism())) {
      digest->SetNonceSource(CountingNoise);
    }
  };
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));
  ASSERT_EQ(NS_OK, socket->Connect());

  const auto heard = [&](const char* aEvent) {
    const auto& events = observer->events;
    return std::find(events.begin(), events.end(), aEvent) != events.end();
  };
  EXPECT_TRUE(TransportProbe::RunUntil([&] { return heard("ready") || heard("state 0"); }));
  if (row.accepted) {
    EXPECT_TRUE(heard("ready"));
    EXPECT_TRUE(heard("resource desk"));
    socket->Disconnect();
  } else {
    EXPECT_EQ(std::vector<std::string>{"error " + HexCode(IM_ERROR_AUTH_FAILED)},
              observer->Matching("error "));
  }
  EXPECT_TRUE(TransportProbe::RunUntil([&] { return heard("state 0") && server.Done(); }));
  for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
}

INSTANTIATE_TEST_SUITE_P(
    , ScriptedLogin,
    ::testing::Values(ProofCase{"RightProof", kServerProof, true},
                      ProofCase{"WrongProof", "rspauth=0123456789abcdef0123456789abcdef", false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
