// A server whose bytes come one at a time, a millisecond apart, over a real
// connection: every element reaches the owner as soon as its last byte has
// come, also a start tag far longer than what Expat's reparse deferral
// holds back, and on whatever Expat this machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "CleartextPasswords.h"
#include "FakeListener.h"
#include "FakeObserver.h"
#include "IdleParsers.h"
#include "NodeText.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsExpatIdle.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {

constexpr char kClientHeader[] =
    "<?xml version=\"1.0\"?><stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
    "xmlns=\"jabber:client\" to=\"example.com\" version=\"1.0\">";
constexpr char kGreeting[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='slow1' from='example.com' "
    "version='1.0'><stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
// The socket's answer to the features, for the user "alice" and "secret".
constexpr char kAuthPlain[] =
    "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" "
    "mechanism=\"PLAIN\">AGFsaWNlAHNlY3JldA==</auth>";

// A socket with the fake owner, set to connect to a server on 127.0.0.1.
struct Client {
  explicit Client(uint16_t aPort) {
    listener->server = "127.0.0.1";
    listener->serverPort = aPort;
  }
  // Runs the loop until the connection has ended (STATUS_CLOSED), while
  // `aEachTurn` looks on.
  bool RunUntilClosed(const std::function<void()>& aEachTurn = {}) {
    return TransportProbe::RunUntil(
        [&] {
          if (aEachTurn) aEachTurn();
          const auto& events = observer->events;
          return std::find(events.begin(), events.end(), "state 0") != events.end();
        },
        std::chrono::seconds(30));
  }

  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
};

std::string MessageWithAttributes(size_t aCount) {
  std::string message = "<message";
  for (size_t i = 0; i < aCount; ++i) message += " a" + std::to_string(i) + "='v'";
  return message + "/>";
}

TEST(SlowServer, EveryElementArrivesWithItsLastByte) {
  // The plain server takes PLAIN.
  ScopedCleartextPasswords cleartext;
  // Over 1 KB: more than deferral holds back before it looks again.
  const std::string longTag = MessageWithAttributes(200);
  ScriptedServer server(
      "127.0.0.1",
      {{ScriptedServer::Expect(kClientHeader), ScriptedServer::Trickle(kGreeting),
        // Only the features, read to their last byte, make the socket speak.
        ScriptedServer::Expect(kAuthPlain), ScriptedServer::Trickle(longTag),
        ScriptedServer::Trickle("</stream:stream>"), ScriptedServer::IgnoreUntilEnd()}},
      std::chrono::seconds(30));
  Client client(server.Port());
  auto& observer = client.observer;
  ASSERT_EQ(NS_OK, client.socket->Open(client.listener, observer));
  ASSERT_EQ(NS_OK, client.socket->Connect());

  EXPECT_TRUE(client.RunUntilClosed());
  EXPECT_EQ((std::vector<std::string>{"received 1 stream:stream", "received 3 stream:features",
                                      "received 3 message", "received 2 stream:stream"}),
            observer->Matching("received "));
  ASSERT_EQ(4u, observer->received.size());
  std::string described = "<{jabber:client}message";
  for (size_t i = 0; i < 200; ++i) described += " a" + std::to_string(i) + "=\"v\"";
  EXPECT_EQ(described + "/>", DescribeNode(observer->received[2]));
  EXPECT_TRUE(TransportProbe::RunUntil([&] { return server.Done(); }));
  for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
  EXPECT_EQ(std::vector<std::string>{}, observer->Matching("error "));
}

// The parser lets go of Expat whenever it has read all that came and is
// between stanzas, here at once: with the bytes coming one at a time over
// a real connection, plain or TLS, it does so at every stanza's end, and
// every stanza, its namespaces and the stream's end still come through.
// (The stream's error, and faults, are the unit tests'.)
TEST(SlowServer, ElementsArriveTheSameWhenTheParserIsIdleBetweenThem) {
  IdleParsersAtOnce idle;
  ScopedCleartextPasswords cleartext;
  NS_SetPlatformSetting("security.trust_anchors", TestCertificates::Get().caFile);
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "TLS" : "plain");
    std::string header = kClientHeader;
    if (tls) header.replace(header.find("example.com"), 11, TestCertificates::kServerName);
    ScriptedServer::Script script = {
        ScriptedServer::Expect(header),
        ScriptedServer::Send(kGreeting),
        ScriptedServer::Expect(kAuthPlain),
        ScriptedServer::Trickle("<message><body>hi</body></message>\n"
                                "<iq xmlns='urn:other'><p:x xmlns:p='urn:p' p:a='1'/></iq>"),
        ScriptedServer::Trickle("</stream:stream>"),
        ScriptedServer::IgnoreUntilEnd()};
    if (tls) script.insert(script.begin(), ScriptedServer::StartTls(TestCertificates::Get().good));
    ScriptedServer server("127.0.0.1", {script}, std::chrono::seconds(30));
    Client client(server.Port());
    auto& observer = client.observer;
    auto& socket = client.socket;
    client.listener->domain = tls ? TestCertificates::kServerName : "example.com";
    client.listener->useSSL = tls ? PR_TRUE : PR_FALSE;
    ASSERT_EQ(NS_OK, socket->Open(client.listener, observer));
    ASSERT_EQ(NS_OK, socket->Connect());

    size_t idleSeen = 0;
    EXPECT_TRUE(client.RunUntilClosed([&] {
      if (socket->Parser() && NS_ExpatParserIsIdle(socket->Parser())) ++idleSeen;
    }));
    EXPECT_LT(0u, idleSeen);
    EXPECT_EQ((std::vector<std::string>{"received 1 stream:stream", "received 3 stream:features",
                                        "received 3 message", "received 3 iq",
                                        "received 2 stream:stream"}),
              observer->Matching("received "));
    ASSERT_EQ(5u, observer->received.size());
    EXPECT_EQ("<{jabber:client}message><{jabber:client}body>\"hi\"</body></message>",
              DescribeNode(observer->received[2]));
    EXPECT_EQ("<{urn:other}iq><{urn:p}p:x {urn:p}p:a=\"1\"/></iq>",
              DescribeNode(observer->received[3]));
    EXPECT_EQ(observer->received[0], observer->received[4]);
    EXPECT_EQ(std::vector<std::string>{}, observer->Matching("error "));
    EXPECT_TRUE(TransportProbe::RunUntil([&] { return server.Done(); }));
    for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
  }
  NS_ClearPlatformSetting("security.trust_anchors");
}

// A server that takes the connection and then says nothing at all, or
// stops in the middle of the negotiation: an owner with a keep-alive has
// the connection end once the interval and the timeout have passed.
TEST(SlowServer, SilenceDuringTheNegotiationEndsItWithAKeepAlive) {
  ScopedCleartextPasswords cleartext;
  const ScriptedServer::Script scripts[] = {
      {ScriptedServer::Expect(kClientHeader), ScriptedServer::IgnoreUntilEnd()},
      {ScriptedServer::Expect(kClientHeader), ScriptedServer::Send(kGreeting),
       ScriptedServer::Expect(kAuthPlain), ScriptedServer::IgnoreUntilEnd()},
  };
  for (const auto& script : scripts) {
    SCOPED_TRACE(script.size() == 2 ? "silent from the start" : "silent after the features");
    ScriptedServer server("127.0.0.1", {script}, std::chrono::seconds(30));
    Client client(server.Port());
    auto& observer = client.observer;
    client.listener->answersOptions = true;
    client.listener->keepAliveInterval = 1;
    client.listener->keepAliveTimeout = 1;
    ASSERT_EQ(NS_OK, client.socket->Open(client.listener, observer));
    ASSERT_EQ(NS_OK, client.socket->Connect());

    EXPECT_TRUE(client.RunUntilClosed());
    EXPECT_EQ(std::vector<std::string>{"error 0x804b000e"}, observer->Matching("error "));
    EXPECT_TRUE(observer->Matching("ready").empty());
    EXPECT_TRUE(TransportProbe::RunUntil([&] { return server.Done(); }));
    for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
  }
}

}  // namespace
