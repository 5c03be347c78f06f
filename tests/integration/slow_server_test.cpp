// A server whose bytes come one at a time, a millisecond apart, over a real
// connection: every element reaches the owner as soon as its last byte has
// come, also a start tag far longer than what Expat's reparse deferral
// holds back, and on whatever Expat this machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FakeListener.h"
#include "FakeObserver.h"
#include "NodeText.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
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

std::string MessageWithAttributes(size_t aCount) {
  std::string message = "<message";
  for (size_t i = 0; i < aCount; ++i) message += " a" + std::to_string(i) + "='v'";
  return message + "/>";
}

TEST(SlowServer, EveryElementArrivesWithItsLastByte) {
  // Over 1 KB: more than deferral holds back before it looks again.
  const std::string longTag = MessageWithAttributes(200);
  ScriptedServer server(
      "127.0.0.1",
      {{ScriptedServer::Expect(kClientHeader), ScriptedServer::Trickle(kGreeting),
        // Only the features, read to their last byte, make the socket speak.
        ScriptedServer::Expect(kAuthPlain), ScriptedServer::Trickle(longTag),
        ScriptedServer::Trickle("</stream:stream>"), ScriptedServer::IgnoreUntilEnd()}},
      std::chrono::seconds(30));
  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
  listener->server = "127.0.0.1";
  listener->serverPort = server.Port();
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));
  ASSERT_EQ(NS_OK, socket->Connect());

  EXPECT_TRUE(TransportProbe::RunUntil(
      [&] {
        const auto& events = observer->events;
        return std::find(events.begin(), events.end(), "state 0") != events.end();
      },
      std::chrono::seconds(30)));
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

}  // namespace
