// The XMPP socket over the real platform stack (transport, pump, parser)
// against a scripted server: the stream header goes out first, the
// server's stream root reaches the observer, and a server that hangs up in
// the middle of a stanza leaves a socket that can connect again.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeListener.h"
#include "FakeObserver.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {

constexpr char kTrustAnchors[] = "security.trust_anchors";

constexpr char kClientHeader[] =
    "<?xml version=\"1.0\"?><stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
    "xmlns=\"jabber:client\" to=\"example.test\" version=\"1.0\">";
// Version 1.0 without any features: the socket waits for them.
constexpr char kServerRoot[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' "
    "version='1.0'>";

struct SocketCase {
  const char* name;
  bool useSSL;
  const char* address;
  const char* peerAddressText;
};

void PrintTo(const SocketCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TransportXmppSocketTest : public ::testing::TestWithParam<SocketCase> {
 protected:
  void SetUp() override { NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile); }
  void TearDown() override { NS_ClearPlatformSetting(kTrustAnchors); }

  ScriptedServer::Script Connection(ScriptedServer::Script aSteps) const {
    if (GetParam().useSSL) {
      aSteps.insert(aSteps.begin(), ScriptedServer::StartTls(TestCertificates::Get().good));
    }
    return aSteps;
  }

  // Runs the loop until the observer has heard STATUS_CLOSED, and hands over
  // what it heard.
  std::vector<std::string> RunUntilClosed() {
    EXPECT_TRUE(TransportProbe::RunUntil([&] {
      const auto& events = observer->events;
      return std::find(events.begin(), events.end(), "state 0") != events.end();
    }));
    return observer->Take();
  }

  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
};

TEST_P(TransportXmppSocketTest, StreamsWithTheServerAndConnectsAgainAfterItHangsUp) {
  const SocketCase& c = GetParam();
  ScriptedServer server(
      c.address,
      {Connection({ScriptedServer::Expect(kClientHeader), ScriptedServer::Send(kServerRoot),
                   ScriptedServer::Send("<message to='alice@example.test'><bo"),
                   ScriptedServer::Close()}),
       Connection({ScriptedServer::Expect(kClientHeader), ScriptedServer::Close()})});
  listener->server = c.address;
  listener->serverPort = server.Port();
  listener->domain = "example.test";
  listener->useSSL = c.useSSL ? PR_TRUE : PR_FALSE;
  nsCString peerAddress;
  observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent == "state 4") socket->GetPeerAddress(peerAddress);
  };
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));

  ASSERT_EQ(NS_OK, socket->Connect());
  const std::vector<std::string> first = {"state 2",
                                          "state 3",
                                          "state 4",
                                          "sent 1 stream:stream internal",
                                          "received 1 stream:stream",
                                          "disconnected 0x0",
                                          "state 0"};
  EXPECT_EQ(first, RunUntilClosed());
  EXPECT_EQ(c.peerAddressText, peerAddress);
  PRBool connected = PR_TRUE;
  socket->GetConnected(&connected);
  EXPECT_FALSE(connected);

  ASSERT_EQ(NS_OK, socket->Connect());
  const std::vector<std::string> again = {"state 2",          "state 3",
                                          "state 4",          "sent 1 stream:stream internal",
                                          "disconnected 0x0", "state 0"};
  EXPECT_EQ(again, RunUntilClosed());

  EXPECT_TRUE(TransportProbe::RunUntil([&] { return server.Done(); }));
  for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
}

INSTANTIATE_TEST_SUITE_P(TransportSockets, TransportXmppSocketTest,
                         ::testing::Values(SocketCase{"PlainIPv4", false, "127.0.0.1", "127.0.0.1"},
                                           SocketCase{"SslIPv4", true, "127.0.0.1", "127.0.0.1"},
                                           SocketCase{"SslIPv6", true, "::1", "0:0:0:0:0:0:0:1"}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
