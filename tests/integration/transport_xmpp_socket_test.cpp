// The XMPP socket over the real platform stack (transport, pump, parser)
// against scripted servers: the stream header goes out first, the server's
// stream root reaches the observer, a server that hangs up in the middle
// of a stanza or a port where nothing listens is reported as an error and
// leaves a socket that can connect again, the server's certificate is checked against the account's
// domain, and an HTTP proxy carries the stream (and TLS) in its tunnel.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeListener.h"
#include "FakeNetwork.h"
#include "FakeObserver.h"
#include "RefusingPort.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {

using Events = std::vector<std::string>;

constexpr char kTrustAnchors[] = "security.trust_anchors";
// The name the good certificate is issued for. The stream is addressed to it by default, so the
// certificate check passes whatever host the socket connects to.
constexpr const char* kDomain = TestCertificates::kServerName;

// The client's stream header for `aDomain`; the first stream of a
// connection starts with the XML declaration.
std::string ClientHeader(const std::string& aDomain = kDomain, bool aDeclaration = true) {
  return std::string(aDeclaration ? "<?xml version=\"1.0\"?>" : "") +
         "<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
         "xmlns=\"jabber:client\" to=\"" +
         aDomain + "\" version=\"1.0\">";
}
// Version 1.0 without any features: the socket waits for them.
constexpr char kServerRoot[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' "
    "version='1.0'>";

enum class Security { None, Ssl, StartTls };

struct SocketCase {
  const char* name;
  Security security;
  const char* address;
  // How the socket spells the peer's address. IPv6 is written out in groups without shortening, so
  // ::1 becomes 0:0:0:0:0:0:0:1.
  const char* peerAddressText;
};

void PrintTo(const SocketCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

// Joins a real socket to a fake listener, which supplies the account's settings, and a fake
// observer, which records each event as text such as "state 4". Tests configure the listener, open
// the socket once, connect, and compare the recorded events.
class XmppSocketNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
    listener->domain = kDomain;
  }
  void TearDown() override { NS_ClearPlatformSetting(kTrustAnchors); }

  // Call this before opening the socket. At most one of the two flags is set, and neither for
  // None. The domain is left alone, so a test that needs another one sets it separately.
  void Configure(Security aSecurity, const std::string& aServer, uint16_t aPort) {
    listener->server = aServer;
    listener->serverPort = aPort;
    listener->useSSL = aSecurity == Security::Ssl ? PR_TRUE : PR_FALSE;
    listener->useTLS = aSecurity == Security::StartTls ? PR_TRUE : PR_FALSE;
  }

  // Runs the loop until the observer has heard STATUS_CLOSED, and hands over
  // what it heard.
  Events RunUntilClosed() {
    // An expectation and not an assertion, so that a wait that runs out still returns the events
    // heard so far for the caller to compare.
    EXPECT_TRUE(TransportProbe::RunUntil([&] {
      const auto& events = observer->events;
      return std::find(events.begin(), events.end(), "state 0") != events.end();
    }));
    // Taking the events also empties the record. Without that, the "state 0" of a first connection
    // would end the wait for a second one at once.
    return observer->Take();
  }

  static void ExpectScriptsPlayed(const ScriptedServer& aServer) {
    EXPECT_TRUE(TransportProbe::RunUntil([&] { return aServer.Done(); }));
    for (const auto& failure : aServer.Failures()) ADD_FAILURE() << "server: " << failure;
  }

  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
};

// Each kind of transport on both address families.

class XmppSocketNetworkRoadTest : public XmppSocketNetworkTest,
                                  public ::testing::WithParamInterface<SocketCase> {
 protected:
  // Only Ssl gets a handshake in front. A StartTls connection stays plain here because the
  // server's root is never followed by features that offer TLS.
  ScriptedServer::Script Connection(ScriptedServer::Script aSteps) const {
    if (GetParam().security == Security::Ssl) {
      aSteps.insert(aSteps.begin(), ScriptedServer::StartTls(TestCertificates::Get().good));
    }
    return aSteps;
  }
};

TEST_P(XmppSocketNetworkRoadTest, StreamsWithTheServerAndConnectsAgainAfterItHangsUp) {
  const SocketCase& c = GetParam();
  // One script for each of the two connections. The first breaks off inside a tag, the second
  // right after the client's header, before any root is sent.
  ScriptedServer server(
      c.address,
      {Connection({ScriptedServer::Expect(ClientHeader()), ScriptedServer::Send(kServerRoot),
                   ScriptedServer::Send("<message to='alice@example.test'><bo"),
                   ScriptedServer::Close()}),
       Connection({ScriptedServer::Expect(ClientHeader()), ScriptedServer::Close()})});
  Configure(c.security, c.address, server.Port());
  nsCString peerAddress;
  observer->onEvent = [&](const std::string& aEvent) {
    // The address is read while the connection is up. The handler runs for the second connection
    // too, but the value is compared before that one starts.
    if (aEvent == "state 4") socket->GetPeerAddress(peerAddress);
  };
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));

  ASSERT_EQ(NS_OK, socket->Connect());
  // A hang-up without the stream's end is a lost connection.
  const std::string lost = HexCode(NS_ERROR_NET_INTERRUPT);
  // The broken message leaves no trace: only the complete root counts as received. The error comes
  // before the disconnect, and the closed state last, so an observer that sees "state 0" has
  // already been told why.
  const Events first = {"state 2",
                        "state 3",
                        "state 4",
                        "sent 1 stream:stream internal",
                        "received 1 stream:stream",
                        "error " + lost,
                        "disconnected " + lost,
                        "state 0"};
  EXPECT_EQ(first, RunUntilClosed());
  EXPECT_EQ(c.peerAddressText, peerAddress);
  // Starts as true so that the false below must come from the socket.
  PRBool connected = PR_TRUE;
  socket->GetConnected(&connected);
  EXPECT_FALSE(connected);

  // Connects again without another Open: the socket keeps its listener and observer after a lost
  // connection.
  ASSERT_EQ(NS_OK, socket->Connect());
  // The same course without a received root. That the header goes out anew shows that nothing of
  // the first stream is carried over.
  const Events again = {"state 2",       "state 3",
                        "state 4",       "sent 1 stream:stream internal",
                        "error " + lost, "disconnected " + lost,
                        "state 0"};
  EXPECT_EQ(again, RunUntilClosed());

  ExpectScriptsPlayed(server);
}

TEST_P(XmppSocketNetworkRoadTest, NothingListeningEndsClosedAndConnectWorksAgain) {
  const SocketCase& c = GetParam();
  // Refuses on the address under test, so that the IPv6 cases meet a refusal over IPv6 as well.
  const RefusingPort refusing(c.address);
  Configure(c.security, c.address, refusing.Port());
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));

  // The second round expects exactly the same events, so anything the first failure left behind in
  // the socket would show.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "first" : "again");
    ASSERT_EQ(NS_OK, socket->Connect());
    const std::string refused = HexCode(NS_ERROR_CONNECTION_REFUSED);
    // The observer hears which server refused, an IPv6 address in brackets.
    const std::string host = std::string(c.address).find(':') == std::string::npos
                                 ? c.address
                                 : "[" + std::string(c.address) + "]";
    const std::string where = host + ":" + std::to_string(refusing.Port());
    // There is no "state 4", since the connection never came up. The detail that names the server
    // comes before the error it explains.
    EXPECT_EQ((Events{"state 2", "state 3", "detail " + refused + " " + where, "error " + refused,
                      "disconnected " + refused, "state 0"}),
              RunUntilClosed());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Transports, XmppSocketNetworkRoadTest,
    ::testing::Values(SocketCase{"PlainIPv4", Security::None, "127.0.0.1", "127.0.0.1"},
                      SocketCase{"PlainIPv6", Security::None, "::1", "0:0:0:0:0:0:0:1"},
                      SocketCase{"SslIPv4", Security::Ssl, "127.0.0.1", "127.0.0.1"},
                      SocketCase{"SslIPv6", Security::Ssl, "::1", "0:0:0:0:0:0:0:1"},
                      SocketCase{"StartTlsIPv4", Security::StartTls, "127.0.0.1", "127.0.0.1"},
                      SocketCase{"StartTlsIPv6", Security::StartTls, "::1", "0:0:0:0:0:0:0:1"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The name the server's certificate must carry is the account's domain,
// not the host the socket connects to.

struct NameCase {
  const char* name;
  Security security;
  // The host to connect to, kept apart from the domain so that the two can disagree.
  const char* server;
  const char* domain;
  // A pointer to member lets the table name a certificate without touching the certificates
  // themselves; the test looks it up when it runs.
  ServerIdentity TestCertificates::*identity;
  // NS_OK means that the certificate is accepted. The connection still ends with an error then,
  // because the server hangs up without closing the stream.
  nsresult expected;
};

void PrintTo(const NameCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class XmppSocketNetworkNameTest : public XmppSocketNetworkTest,
                                  public ::testing::WithParamInterface<NameCase> {};

TEST_P(XmppSocketNetworkNameTest, CertificateIsCheckedAgainstTheDomain) {
  const NameCase& c = GetParam();
  const ServerIdentity& identity = TestCertificates::Get().*c.identity;
  const bool accepted = c.expected == NS_OK;
  ScriptedServer::Script script;
  if (c.security == Security::StartTls) {
    // The plain part of STARTTLS: header, root with the offer, request, and the go-ahead. The
    // handshake step has to follow directly, as the next bytes from the client are already TLS.
    script = {ScriptedServer::Expect(ClientHeader(c.domain)),
              ScriptedServer::Send(std::string(kServerRoot) +
                                   "<stream:features><starttls "
                                   "xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>"),
              ScriptedServer::Expect("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>"),
              ScriptedServer::Send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")};
  }
  script.push_back(ScriptedServer::StartTls(identity));
  // With a refused certificate the client gives up at the handshake, so the script has no steps
  // after it.
  if (accepted) {
    // A new stream begins once TLS is up. For Ssl it is the first on the connection and carries
    // the XML declaration; after STARTTLS it is the second and does not.
    script.push_back(ScriptedServer::Expect(ClientHeader(c.domain, c.security == Security::Ssl)));
    script.push_back(ScriptedServer::Send(kServerRoot));
    script.push_back(ScriptedServer::Close());
  }
  ScriptedServer server("127.0.0.1", {script});
  Configure(c.security, c.server, server.Port());
  // Replaces the domain from SetUp. It must be done before the connection starts, since both the
  // header and the certificate check depend on it.
  listener->domain = c.domain;
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));

  ASSERT_EQ(NS_OK, socket->Connect());

  // The owner hears the TLS failure, or, once accepted, the hang-up.
  const Events events = RunUntilClosed();
  // Guards the indexing below: with fewer than three events the unsigned subtraction would wrap
  // around.
  ASSERT_LE(3u, events.size());
  const std::string code = HexCode(accepted ? NS_ERROR_NET_INTERRUPT : c.expected);
  // Counted from the end because the number of earlier events differs from case to case. In a list
  // of eight, the error is at 5, the disconnect at 6 and "state 0" at 7.
  EXPECT_EQ("error " + code, events[events.size() - 3]);
  EXPECT_EQ("disconnected " + code, events[events.size() - 2]);
  // One root per stream: the plain one before STARTTLS, and the one that
  // came over TLS once the certificate was accepted.
  const size_t plainRoots = c.security == Security::StartTls ? 1 : 0;
  // That makes no root for a refused Ssl case, one for an accepted Ssl or a refused StartTls case,
  // and two for an accepted StartTls case. A root too many would mean that the stream went on
  // after a refusal.
  EXPECT_EQ(
      plainRoots + (accepted ? 1 : 0),
      static_cast<size_t>(std::count(events.begin(), events.end(), "received 1 stream:stream")));
  PRBool tlsStarted = PR_FALSE;
  socket->GetTlsStarted(&tlsStarted);
  // This tells whether STARTTLS was used, not whether the connection is encrypted: it stays false
  // for Ssl, and is true for StartTls even when the certificate is refused.
  EXPECT_EQ(c.security == Security::StartTls, tlsStarted == PR_TRUE);
  // A refused handshake is the server's failure too; only the accepted ones
  // have a script to check.
  if (accepted) ExpectScriptsPlayed(server);
}

// The "localhost" rows connect to a host other than the domain and are accepted, while the rows
// with a mismatch fail although the connection itself works. Both kinds of TLS have to give the
// same answer.
INSTANTIATE_TEST_SUITE_P(
    Names, XmppSocketNetworkNameTest,
    ::testing::Values(NameCase{"SslByHostNameWithTheDomainsCertificate", Security::Ssl, "localhost",
                               kDomain, &TestCertificates::good, NS_OK},
                      NameCase{"SslByAddressWithAnotherNamesCertificate", Security::Ssl,
                               "127.0.0.1", kDomain, &TestCertificates::wrongName,
                               NS_ERROR_TLS_CERT_NAME_MISMATCH},
                      // The certificate also names 127.0.0.1, the address connected to.
                      NameCase{"SslByAddressForAnotherDomain", Security::Ssl, "127.0.0.1",
                               TestCertificates::kOtherName, &TestCertificates::good,
                               NS_ERROR_TLS_CERT_NAME_MISMATCH},
                      NameCase{"StartTlsByHostNameWithTheDomainsCertificate", Security::StartTls,
                               "localhost", kDomain, &TestCertificates::good, NS_OK},
                      NameCase{"StartTlsByAddressWithAnotherNamesCertificate", Security::StartTls,
                               "127.0.0.1", kDomain, &TestCertificates::wrongName,
                               NS_ERROR_TLS_CERT_NAME_MISMATCH}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Through an HTTP proxy played by a scripted server: the CONNECT request,
// the proxy's reply, then the stream, with TLS started inside the tunnel
// for "ssl".

class XmppSocketNetworkTunnelTest : public XmppSocketNetworkTest,
                                    public ::testing::WithParamInterface<Security> {};

TEST_P(XmppSocketNetworkTunnelTest, StreamGoesThroughTheTunnel) {
  const bool ssl = GetParam() == Security::Ssl;
  // The request is matched to the last byte, including the blank line that ends it. The blank line
  // after the proxy's reply marks where the tunnel starts.
  ScriptedServer::Script script = {
      ScriptedServer::Expect("CONNECT xmpp.example.test:5222 HTTP/1.0\r\n"
                             "User-Agent: Quillfern\r\nHost: xmpp.example.test\r\n"
                             "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n"
                             "Pragma: no-cache\r\n\r\n"),
      ScriptedServer::Send("HTTP/1.0 200 Connection established\r\nVia: scripted\r\n\r\n")};
  // Comes after the proxy's reply, because the CONNECT exchange itself is plain text. The
  // handshake then runs with the server behind the proxy, whose part the same script plays.
  if (ssl) script.push_back(ScriptedServer::StartTls(TestCertificates::Get().good));
  script.push_back(ScriptedServer::Expect(ClientHeader()));
  script.push_back(ScriptedServer::Send(kServerRoot));
  script.push_back(ScriptedServer::Close());
  ScriptedServer proxy("127.0.0.1", {script});
  // The client never connects to this host directly. The name only appears in the CONNECT request,
  // and the connection goes to the proxy's loopback port.
  Configure(GetParam(), "xmpp.example.test", 5222);
  listener->proxyInfo = new FakeProxyInfo("http", "127.0.0.1", proxy.Port());
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));

  ASSERT_EQ(NS_OK, socket->Connect());

  const std::string lost = HexCode(NS_ERROR_NET_INTERRUPT);
  // The same events as without a proxy: the CONNECT request and its reply are not shown to the
  // observer, and "state 4" is reported just once.
  EXPECT_EQ(
      (Events{"state 2", "state 3", "state 4", "sent 1 stream:stream internal",
              "received 1 stream:stream", "error " + lost, "disconnected " + lost, "state 0"}),
      RunUntilClosed());
  // Starts as true so that the answer must come from the socket. It is false even for "ssl", where
  // the tunnel carries TLS without STARTTLS.
  PRBool tlsStarted = PR_TRUE;
  socket->GetTlsStarted(&tlsStarted);
  EXPECT_FALSE(tlsStarted);
  ExpectScriptsPlayed(proxy);
}

INSTANTIATE_TEST_SUITE_P(Tunnel, XmppSocketNetworkTunnelTest,
                         ::testing::Values(Security::None, Security::Ssl), [](const auto& aInfo) {
                           return std::string(aInfo.param == Security::Ssl ? "Ssl" : "Plain");
                         });

// Needs no fixture, since the connection is plain and no trust anchors come into play.
TEST(CancelledConnection, OwnerHearsNothingOfTheConnectionAfterDisconnect) {
  const RefusingPort refusing("127.0.0.1");
  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<FakeObserver> observer = new FakeObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
  listener->server = "127.0.0.1";
  listener->serverPort = refusing.Port();
  ASSERT_EQ(NS_OK, socket->Open(listener, observer));

  ASSERT_EQ(NS_OK, socket->Connect());
  // Called before the event loop has run, so events of the connection attempt may still be waiting
  // for delivery when the owner gives up.
  ASSERT_EQ(NS_OK, socket->Disconnect());
  ASSERT_TRUE(TransportProbe::RunUntil([&] {
    const auto& events = observer->events;
    return std::find(events.begin(), events.end(), "state 0") != events.end();
  }));

  const std::vector<std::string> events = observer->Take();
  // Has to stop the test when it fails, because front() on an empty vector is undefined.
  ASSERT_FALSE(events.empty());
  // The first thing heard belongs to the disconnect, not to the connection attempt made before it.
  EXPECT_EQ("state 9", events.front());
  // These are the states a connection passes through on its way up, as the other tests show.
  // Hearing one after Disconnect would tell the owner of progress on a connection it has given up.
  EXPECT_FALSE(std::any_of(events.begin(), events.end(), [](const std::string& aEvent) {
    return aEvent == "state 2" || aEvent == "state 3" || aEvent == "state 4";
  })) << ::testing::PrintToString(events);
}

}  // namespace
