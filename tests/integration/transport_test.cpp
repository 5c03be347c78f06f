// The real socket transport against scripted servers on loopback: status
// events, bytes both ways, the statuses it stops with, addresses.
#include <gtest/gtest.h>

#include <nspr/prnetdb.h>

#include <asio.hpp>
#include <cstring>

#include "FakeNetwork.h"
#include "RefusingPort.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsPlatformSettings.h"

namespace {

using Step = ScriptedServer::Step;
using Script = ScriptedServer::Script;

constexpr char kTrustAnchors[] = "security.trust_anchors";
// A test that sets this must do so before the transport opens; TearDown clears it, so a short
// timeout does not leak into the next test.
constexpr char kConnectTimeout[] = "network.connect_timeout_ms";

// StartTls names a transport that begins in plain text and can be switched to TLS later. The tests
// here never switch one successfully, so its scripts stay plain.
enum class Security { None, Ssl, StartTls };

// Gives the socket types to pass to Create. An empty list asks for a plain transport, which is why
// None breaks out to the empty return instead of naming a type.
std::vector<const char*> TypesOf(Security aSecurity) {
  switch (aSecurity) {
    case Security::Ssl:
      return {"ssl"};
    case Security::StartTls:
      return {"starttls"};
    case Security::None:
      break;
  }
  return {};
}

// GoogleTest appends the result to the test's name, so it must be unique within the suite and made
// of letters and digits.
std::string SecurityName(const ::testing::TestParamInfo<Security>& aInfo) {
  return aInfo.param == Security::Ssl        ? "Ssl"
         : aInfo.param == Security::StartTls ? "StartTls"
                                             : "Plain";
}

// The server's side of TLS from the first byte, then `aSteps`.
Script WithSecurity(Security aSecurity, Script aSteps) {
  // The handshake goes in front of the first step, because an "ssl" client sends no application
  // bytes until it is done. A StartTls script is left as it is.
  if (aSecurity == Security::Ssl) {
    aSteps.insert(aSteps.begin(), ScriptedServer::StartTls(TestCertificates::Get().good));
  }
  return aSteps;
}

// Bytes that differ from one position to the next, so that a lost, doubled
// or reordered piece shows.
std::string Pattern(size_t aLength, unsigned aSeed) {
  std::string bytes(aLength, '\0');
  // With seed 1 the bytes run 1, 32, 63 and so on, and position 9 wraps to 280 % 251 = 29. As 251
  // is prime, the sequence repeats only after 251 bytes. That is no divisor of a power-of-two
  // block size: losing 4096 bytes shifts the pattern by 80 places and shows.
  for (size_t i = 0; i < aLength; ++i) bytes[i] = static_cast<char>((i * 31 + aSeed) % 251);
  return bytes;
}

// Compared as whole vectors, so a missing, repeated or reordered status fails the test as much as
// a wrong one.
const std::vector<nsresult> kConnectedStatuses = {
    NS_NET_STATUS_RESOLVING_HOST, NS_NET_STATUS_CONNECTING_TO, NS_NET_STATUS_CONNECTED_TO};
const std::vector<nsresult> kUnconnectedStatuses = {NS_NET_STATUS_RESOLVING_HOST,
                                                    NS_NET_STATUS_CONNECTING_TO};

// Holds what the transport tests share: the test CA as trust anchor, a probe that owns the client
// side, and the final check on the server. GoogleTest builds a new fixture for each test, so no
// probe outlives its test.
class TransportTest : public ::testing::Test {
 protected:
  // The CA file has to be in place before a TLS transport connects, or the scripted server's
  // certificate would have no trusted issuer.
  void SetUp() override { NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile); }
  void TearDown() override {
    NS_ClearPlatformSetting(kTrustAnchors);
    NS_ClearPlatformSetting(kConnectTimeout);
  }

  // Waits for the server to finish its scripts and reports what it saw
  // going differently.
  static void ExpectScriptsPlayed(const ScriptedServer& aServer) {
    // An expectation and not an assertion, so that the server's own failures are still listed
    // below when the wait runs out. They usually explain why it did.
    EXPECT_TRUE(TransportProbe::RunUntil([&] { return aServer.Done(); }));
    for (const auto& failure : aServer.Failures()) ADD_FAILURE() << "server: " << failure;
  }

  nsCOMPtr<TransportProbe> probe = new TransportProbe;
};

// Bytes both ways over each kind of transport and both address families.

struct ExchangeCase {
  const char* name;
  Security security;
  // Used both as the address the server listens on and as the host the client connects to, so it
  // also picks the address family.
  const char* address;
};

// Without this overload GoogleTest would print the struct as raw bytes in failure messages.
void PrintTo(const ExchangeCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TransportExchangeTest : public TransportTest,
                              public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(TransportExchangeTest, ReportsStatusesCarriesBytesAndEndsWithThePeer) {
  const ExchangeCase& c = GetParam();
  // The outer list holds one script for each connection the server is to accept, the inner one the
  // steps of that script. "pong" is sent only after "ping" has arrived, so receiving it proves
  // both directions.
  ScriptedServer server(c.address, {WithSecurity(c.security, {ScriptedServer::Expect("ping"),
                                                              ScriptedServer::Send("pong"),
                                                              ScriptedServer::Close()})});
  ASSERT_EQ(NS_OK, probe->Create(TypesOf(c.security), c.address, server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());

  // If the connection ends early, the wait fails and the printed stop status tells why.
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) << CodeName(probe->stopStatus);
  // Checked before anything is written, so the list holds only what connecting itself reported.
  EXPECT_EQ(kConnectedStatuses, probe->statuses);
  ASSERT_EQ(NS_OK, probe->Write("ping"));
  ASSERT_TRUE(probe->WaitForReceived(4));
  EXPECT_EQ("pong", probe->received);
  ASSERT_TRUE(probe->WaitForStop());
  // The server closes in an orderly way after "pong", and the listener hears that as success, not
  // as an error.
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  EXPECT_TRUE(probe->started);
  EXPECT_TRUE(probe->onMainThread);
  ExpectScriptsPlayed(server);
  // Checked last because waiting for the server runs the event loop further, which gives a wrongly
  // repeated stop the chance to be counted.
  EXPECT_EQ(1, probe->stops);
}

INSTANTIATE_TEST_SUITE_P(
    Transport, TransportExchangeTest,
    ::testing::Values(ExchangeCase{"PlainIPv4", Security::None, "127.0.0.1"},
                      ExchangeCase{"PlainIPv6", Security::None, "::1"},
                      ExchangeCase{"SslIPv4", Security::Ssl, "127.0.0.1"},
                      ExchangeCase{"SslIPv6", Security::Ssl, "::1"},
                      ExchangeCase{"StartTlsStillPlainIPv4", Security::StartTls, "127.0.0.1"},
                      ExchangeCase{"StartTlsStillPlainIPv6", Security::StartTls, "::1"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// How a connected transport stops, and what the pump's listener hears.

struct StopCase {
  const char* name;
  Security security;
  // The steps after any handshake; WithSecurity puts the handshake in front for Ssl.
  Script server;
  // What the owner does once the transport is connected.
  std::function<void(TransportProbe&)> act;
  // The status the listener gets on stop. It depends on who ended the connection: an orderly end
  // by the peer gives NS_OK, while an owner that closes without a reason of its own gets
  // NS_BASE_STREAM_CLOSED.
  nsresult expected;
};

void PrintTo(const StopCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TransportStopTest : public TransportTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(TransportStopTest, StopsWithTheRightStatus) {
  const StopCase& c = GetParam();
  ScriptedServer server("127.0.0.1", {WithSecurity(c.security, c.server)});
  ASSERT_EQ(NS_OK, probe->Create(TypesOf(c.security), "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  // The action needs a transport that is up. For "ssl" this status comes only after the handshake,
  // so the action never interrupts one.
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) << CodeName(probe->stopStatus);
  c.act(*probe);
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(c.expected, probe->stopStatus) << CodeName(probe->stopStatus);
  ExpectScriptsPlayed(server);
  EXPECT_EQ(1, probe->stops);
}

void Nothing(TransportProbe&) {}
// The byte holds back the reset: the server waits for "x" first, so the client has already seen
// the connection come up. A reset sent at once could arrive before that and fail the earlier wait.
void WriteX(TransportProbe& aProbe) { EXPECT_EQ(NS_OK, aProbe.Write("x")); }
// The table expects NS_BASE_STREAM_CLOSED for this, not the NS_OK passed in, so an owner's close
// can be told from a peer's orderly end.
void CloseTransport(TransportProbe& aProbe) { aProbe.transport->Close(NS_OK); }
// A failure code passed to Close reaches the listener unchanged.
void AbortTransport(TransportProbe& aProbe) { aProbe.transport->Close(NS_BINDING_ABORTED); }
// More than the socket takes at once, so that most of it is still queued
// when the streams are closed: closing must send it all first.
const std::string& Goodbye() {
  // 8 << 20 is 8,388,608 bytes. The string is built on the first call and then shared, so the
  // writer and the server's Expect step compare the same bytes.
  static const std::string goodbye = Pattern(8 << 20, 3);
  return goodbye;
}
// Both streams have to be closed for the transport to stop by itself. The server checks the whole
// text and then the end of the connection, so a close that dropped queued bytes would fail its
// script.
void SayGoodbyeAndCloseStreams(TransportProbe& aProbe) {
  EXPECT_EQ(NS_OK, aProbe.Write(Goodbye()));
  aProbe.output->Close();
  aProbe.input->Close();
}

INSTANTIATE_TEST_SUITE_P(
    TransportStops, TransportStopTest,
    ::testing::Values(
        StopCase{"PeerClosesCleanly", Security::None, {ScriptedServer::Close()}, Nothing, NS_OK},
        StopCase{"PeerClosesTlsCleanly", Security::Ssl, {ScriptedServer::Close()}, Nothing, NS_OK},
        StopCase{"PeerResets",
                 Security::None,
                 {ScriptedServer::Expect("x"), ScriptedServer::Reset()},
                 WriteX,
                 NS_ERROR_NET_RESET},
        StopCase{"PeerResetsTls",
                 Security::Ssl,
                 {ScriptedServer::Expect("x"), ScriptedServer::Reset()},
                 WriteX,
                 NS_ERROR_NET_RESET},
        StopCase{"OwnerClosesTransport",
                 Security::None,
                 {ScriptedServer::IgnoreUntilEnd()},
                 CloseTransport,
                 NS_BASE_STREAM_CLOSED},
        StopCase{"OwnerClosesTransportWithReason",
                 Security::None,
                 {ScriptedServer::IgnoreUntilEnd()},
                 AbortTransport,
                 NS_BINDING_ABORTED},
        StopCase{"OwnerClosesBothStreams",
                 Security::None,
                 {ScriptedServer::Expect(Goodbye()), ScriptedServer::ExpectEnd()},
                 SayGoodbyeAndCloseStreams,
                 NS_BASE_STREAM_CLOSED},
        StopCase{"OwnerClosesBothTlsStreams",
                 Security::Ssl,
                 {ScriptedServer::Expect(Goodbye()), ScriptedServer::ExpectEnd()},
                 SayGoodbyeAndCloseStreams,
                 NS_BASE_STREAM_CLOSED}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Connections that never come up end with a clear status, never a hang.

TEST_F(TransportTest, NothingListeningIsConnectionRefused) {
  const RefusingPort refusing;
  ASSERT_EQ(NS_OK, probe->Create({}, "127.0.0.1", refusing.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_ERROR_CONNECTION_REFUSED, probe->stopStatus) << CodeName(probe->stopStatus);
  // The list stops short of NS_NET_STATUS_CONNECTED_TO: a refused attempt must not look connected,
  // not even briefly.
  EXPECT_EQ(kUnconnectedStatuses, probe->statuses);
}

TEST_F(TransportTest, UnansweredHandshakeTimesOut) {
  // Set before Open so that it applies to this connection, and short so that the test spends only
  // about 300 ms waiting.
  NS_SetPlatformSetting(kConnectTimeout, "300");
  // The server accepts the TCP connection but never answers the TLS handshake, so only the
  // client's timeout can end the attempt.
  ScriptedServer server("127.0.0.1", {{ScriptedServer::IgnoreUntilEnd()}});
  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, probe->stopStatus) << CodeName(probe->stopStatus);
  // An accepted TCP connection alone does not count as connected for "ssl", and the connect
  // timeout covers the handshake too.
  EXPECT_EQ(kUnconnectedStatuses, probe->statuses);
  ExpectScriptsPlayed(server);
}

// An HTTP proxy is the owner's business (it tunnels through it); the
// transport cannot speak any other proxy protocol and must not bypass it.
TEST_F(TransportTest, OnlyHttpProxiesAreLeftToTheOwner) {
  ScriptedServer server("127.0.0.1",
                        {{ScriptedServer::Expect("via proxy"), ScriptedServer::Close()}});
  // Were the proxy's address used, nothing would answer there.
  const RefusingPort refusing;
  nsCOMPtr<nsIProxyInfo> http = new FakeProxyInfo("http", "127.0.0.1", refusing.Port());
  // The host and port are the real server's, while the proxy entry points at the refusing port.
  // That "via proxy" arrives shows the transport went straight to the host it was given.
  ASSERT_EQ(NS_OK, probe->Create({}, "127.0.0.1", server.Port(), http));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO));
  ASSERT_EQ(NS_OK, probe->Write("via proxy"));
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  ExpectScriptsPlayed(server);

  // Its script is not checked at the end, because no connection should ever arrive to play it.
  ScriptedServer unreached("127.0.0.1", {{ScriptedServer::ExpectEnd()}});
  nsCOMPtr<TransportProbe> socks = new TransportProbe;
  nsCOMPtr<nsIProxyInfo> socksProxy = new FakeProxyInfo("socks", "127.0.0.1", unreached.Port());
  // The same port serves as destination and as proxy, so connecting to either one would show up in
  // Accepted().
  ASSERT_EQ(NS_OK, socks->Create({}, "127.0.0.1", unreached.Port(), socksProxy));
  ASSERT_EQ(NS_OK, socks->Open());
  ASSERT_TRUE(socks->WaitForStop());
  EXPECT_EQ(NS_ERROR_UNKNOWN_PROXY_TYPE, socks->stopStatus) << CodeName(socks->stopStatus);
  // Open itself succeeds and the refusal arrives as a stop. No status comes before it, so the
  // proxy type is turned down before resolving starts.
  EXPECT_TRUE(socks->statuses.empty());
  EXPECT_EQ(0, unreached.Accepted());
}

// With HAPPY_EYEBALLS the addresses are raced; the transport ends the same
// ways: the server's bytes, a refusal, or its connect timeout while an
// attempt gets no answer (a listener whose queue is full).
TEST_F(TransportTest, RacedAddressesEndTheSameWays) {
  NS_SetPlatformSetting(kConnectTimeout, "300");
  asio::io_context setup;
  asio::ip::tcp::acceptor full(setup);
  full.open(asio::ip::tcp::v4());
  full.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Opening, binding and listening are separate calls because the acceptor's one-step constructor
  // listens with the largest queue. Here the queue must be as small as possible; port 0 lets the
  // system pick a free port.
  full.listen(0);
  asio::ip::tcp::socket filler(setup);
  // Takes the place in the queue. Nothing accepts it, and both sockets stay in scope for the whole
  // test, so a later attempt on this port is left without an answer.
  filler.connect(full.local_endpoint());

  ScriptedServer server("127.0.0.1", {{ScriptedServer::Send("hello"), ScriptedServer::Close()}});
  const RefusingPort refusing;
  struct Case {
    const char* name;
    uint16_t port;
    nsresult stop;
    std::string received;
  };
  // Only "answered" reaches the scripted server, which is why one script is enough for three
  // connections.
  const Case cases[] = {
      {"answered", server.Port(), NS_OK, "hello"},
      {"refused", refusing.Port(), NS_ERROR_CONNECTION_REFUSED, ""},
      {"unanswered", full.local_endpoint().port(), NS_ERROR_NET_TIMEOUT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<TransportProbe> client = new TransportProbe;
    ASSERT_EQ(NS_OK, client->Create({}, "127.0.0.1", c.port));
    // The flags belong to the transport that Create makes and are fixed once it is opened, so this
    // call has to stand between the two.
    ASSERT_EQ(NS_OK, client->transport->SetConnectionFlags(nsISocketTransport::HAPPY_EYEBALLS));
    ASSERT_EQ(NS_OK, client->Open());
    // A late change is refused even when it asks for the value already set.
    EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED,
              client->transport->SetConnectionFlags(nsISocketTransport::HAPPY_EYEBALLS));
    ASSERT_TRUE(client->WaitForStop());
    EXPECT_EQ(c.stop, client->stopStatus) << CodeName(client->stopStatus);
    EXPECT_EQ(c.received, client->received);
  }
  ExpectScriptsPlayed(server);
}

TEST_F(TransportTest, SocketTypesDecideTheTlsControl) {
  EXPECT_EQ(NS_ERROR_UNKNOWN_SOCKET_TYPE, probe->Create({"udp"}, "127.0.0.1", 5222));
  // Type names are matched with regard to case: "ssl" is accepted below, "SSL" is not.
  EXPECT_EQ(NS_ERROR_UNKNOWN_SOCKET_TYPE, probe->Create({"SSL"}, "127.0.0.1", 5222));

  // Nothing is opened in this test, so the port number is never used and the same probe can create
  // one transport after another.
  ASSERT_EQ(NS_OK, probe->Create({}, "127.0.0.1", 5222));
  nsCOMPtr<nsISupports> info;
  EXPECT_EQ(NS_OK, probe->transport->GetSecurityInfo(getter_AddRefs(info)));
  // A plain transport has no security info, but asking for it still succeeds. Callers must check
  // the pointer and not just the result.
  EXPECT_EQ(nullptr, info.get());

  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", 5222));
  ASSERT_TRUE(probe->Control());
  // An "ssl" transport does TLS from the first byte, so there is nothing left to start, connected
  // or not.
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, probe->Control()->StartTLS());

  ASSERT_EQ(NS_OK, probe->Create({"starttls"}, "127.0.0.1", 5222));
  ASSERT_TRUE(probe->Control());
  // Here the control exists before the connection does, but TLS can only be started on a
  // connection that is up.
  EXPECT_EQ(NS_ERROR_NOT_CONNECTED, probe->Control()->StartTLS());
}

// Writes made before the connection is up wait for it (and for the
// handshake of "ssl"), then go out first and in order.

class TransportEarlyWriteTest : public TransportTest,
                                public ::testing::WithParamInterface<Security> {};

TEST_P(TransportEarlyWriteTest, IsSentOnceConnected) {
  ScriptedServer server(
      "127.0.0.1",
      {WithSecurity(GetParam(), {ScriptedServer::Expect("early late"), ScriptedServer::Close()})});
  ASSERT_EQ(NS_OK, probe->Create(TypesOf(GetParam()), "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_EQ(NS_OK, probe->Write("early"));
  // The event loop has not run since Open, so no status can have been delivered. This proves that
  // the first write really was made early.
  EXPECT_TRUE(probe->statuses.empty());
  // The server expects "early late" as one text, so swapped, lost or repeated writes break the
  // match.
  ASSERT_EQ(NS_OK, probe->Write(" late"));
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  ExpectScriptsPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Transport, TransportEarlyWriteTest,
                         ::testing::Values(Security::None, Security::Ssl), SecurityName);

// A megabyte each way arrives whole and in order, through the receive
// buffer's limit and the TLS records.

class TransportLargeTransferTest : public TransportTest,
                                   public ::testing::WithParamInterface<Security> {};

TEST_P(TransportLargeTransferTest, ArrivesWholeAndInOrder) {
  const std::string up = Pattern(1 << 20, 1);
  // The seeds 1 and 7 make the two texts differ at every position, so bytes sent back by mistake
  // could not pass for the server's answer.
  const std::string down = Pattern(1 << 20, 7);
  ScriptedServer server("127.0.0.1", {WithSecurity(GetParam(), {ScriptedServer::Expect(up),
                                                                ScriptedServer::Send(down),
                                                                ScriptedServer::Close()})});
  ASSERT_EQ(NS_OK, probe->Create(TypesOf(GetParam()), "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  // The whole megabyte is handed over before the connection exists, so the transport has to queue
  // it all.
  ASSERT_EQ(NS_OK, probe->Write(up));
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  // A plain comparison with the size as message keeps a failure from printing two megabyte
  // strings. The stop must come after the last byte, since nothing waits for the data separately.
  EXPECT_TRUE(probe->received == down) << probe->received.size() << " bytes received";
  ExpectScriptsPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Transport, TransportLargeTransferTest,
                         ::testing::Values(Security::None, Security::Ssl), SecurityName);

TEST_F(TransportTest, ClosedStreamsRefuseAtOnce) {
  ScriptedServer server("127.0.0.1", {{ScriptedServer::ExpectEnd()}});
  ASSERT_EQ(NS_OK, probe->Create({}, "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO));

  probe->output->Close();
  // Starts at 7 so that the zero below can only come from the call. The same goes for the count
  // passed to Read.
  uint32_t written = 7;
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, probe->output->Write("late", 4, &written));
  EXPECT_EQ(0u, written);
  probe->input->Close();
  char buffer[8];
  uint32_t read = 7;
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, probe->input->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ(0u, read);

  // With both streams closed the transport stops by itself. The server's script expects nothing
  // but the end, so a "late" that slipped through would be reported there.
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, probe->stopStatus) << CodeName(probe->stopStatus);
  ExpectScriptsPlayed(server);
}

// Both ends' addresses in NSPR's layout, for each family.

struct AddressCase {
  const char* name;
  const char* address;
  uint16_t family;
};

void PrintTo(const AddressCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TransportAddressTest : public TransportTest,
                             public ::testing::WithParamInterface<AddressCase> {};

TEST_P(TransportAddressTest, GivesBothEndsOnceConnected) {
  const AddressCase& c = GetParam();
  ScriptedServer server(c.address, {{ScriptedServer::ExpectEnd()}});
  ASSERT_EQ(NS_OK, probe->Create({}, c.address, server.Port()));
  PRNetAddr peer{};
  // Addresses exist only for a live connection; before Open both getters fail.
  EXPECT_EQ(NS_ERROR_NOT_CONNECTED, probe->transport->GetPeerAddr(&peer));
  EXPECT_EQ(NS_ERROR_NOT_CONNECTED, probe->transport->GetSelfAddr(&peer));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO));

  PRNetAddr self{};
  ASSERT_EQ(NS_OK, probe->transport->GetPeerAddr(&peer));
  ASSERT_EQ(NS_OK, probe->transport->GetSelfAddr(&self));
  // The family is read through the raw member, which overlays the start of each address kind in
  // the union, before either layout is relied on.
  EXPECT_EQ(c.family, peer.raw.family);
  EXPECT_EQ(c.family, self.raw.family);
  if (c.family == PR_AF_INET) {
    EXPECT_EQ(PR_htonl(PR_INADDR_LOOPBACK), peer.inet.ip);
    EXPECT_EQ(PR_htonl(PR_INADDR_LOOPBACK), self.inet.ip);
    // NSPR keeps ports and IPv4 addresses in network byte order, so the expected values are
    // converted and not the actual ones.
    EXPECT_EQ(PR_htons(server.Port()), peer.inet.port);
    EXPECT_NE(0, self.inet.port);
    // Both ends have the same loopback address, so only the port tells them apart. This catches a
    // transport that reports one end twice.
    EXPECT_NE(peer.inet.port, self.inet.port);
  } else {
    // The address ::1 written out in full: fifteen zero bytes and a one.
    const uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(loopback, peer.ipv6.ip.pr_s6_addr, 16));
    EXPECT_EQ(0, std::memcmp(loopback, self.ipv6.ip.pr_s6_addr, 16));
    EXPECT_EQ(PR_htons(server.Port()), peer.ipv6.port);
    EXPECT_NE(0, self.ipv6.port);
    EXPECT_NE(peer.ipv6.port, self.ipv6.port);
  }
  // The server's script waits for the connection's end, so the client has to close before the
  // script can finish.
  probe->transport->Close(NS_OK);
  ASSERT_TRUE(probe->WaitForStop());
  ExpectScriptsPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(TransportFamilies, TransportAddressTest,
                         ::testing::Values(AddressCase{"IPv4", "127.0.0.1", PR_AF_INET},
                                           AddressCase{"IPv6", "::1", PR_AF_INET6}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
