#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SocketHarness.h"
#include "nsIDOMDocument.h"

namespace {

using Events = std::vector<std::string>;

constexpr char kServer[] = "xmpp.example.com";

std::string ConnectRequest(const std::string& aHost, uint32_t aPort) {
  return "CONNECT " + aHost + ":" + std::to_string(aPort) +
         " HTTP/1.0\r\nUser-Agent: Quillfern\r\nHost: " + aHost +
         "\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 0\r\nPragma: no-cache\r\n\r\n";
}

// A socket set to reach `aServer`:5222 through an HTTP proxy, connected to
// the proxy, with the CONNECT request taken out of the output. With
// `aUseSSL` the server is to be spoken to over TLS from the first byte.
void ConnectThroughProxy(SocketHarness& h, bool aUseSSL = false,
                         const std::string& aServer = kServer) {
  h.listener->useSSL = aUseSSL ? PR_TRUE : PR_FALSE;
  h.listener->server = aServer;
  h.listener->serverPort = 5222;
  h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);
  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ("proxy.example.net", h.Transport()->host);
  h.TakeWritten();
  h.observer->events.clear();
}

TEST(ProxyTunnelRequest, ConnectRequestByteForByte) {
  SocketHarness h;
  h.listener->server = kServer;
  h.listener->serverPort = 5222;
  h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);

  ASSERT_EQ(NS_OK, h.Connected());

  EXPECT_EQ(
      "CONNECT xmpp.example.com:5222 HTTP/1.0\r\n"
      "User-Agent: Quillfern\r\n"
      "Host: xmpp.example.com\r\n"
      "Proxy-Connection: Keep-Alive\r\n"
      "Content-Length: 0\r\n"
      "Pragma: no-cache\r\n"
      "\r\n",
      h.TakeWritten());
  EXPECT_EQ((Events{"state 4"}), h.observer->events);
  PRBool connected = PR_FALSE;
  h.socket->GetConnected(&connected);
  EXPECT_TRUE(connected);
  EXPECT_EQ(IM_ERROR_ALREADY_CONNECTED, h.socket->Connect());
  // The stream waits for the proxy's answer.
  EXPECT_EQ(nullptr, h.socket->Parser());
}

TEST(ProxyTunnelRequest, LongHostIsCutAt511Bytes) {
  SocketHarness h;
  const std::string host(600, 'h');
  h.listener->server = host;
  h.listener->serverPort = 5222;
  h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);

  ASSERT_EQ(NS_OK, h.Connected());

  EXPECT_EQ(ConnectRequest(host, 5222).substr(0, 511), h.TakeWritten());
}

TEST(ProxyTunnelRequest, UnsafeHostIsRefused) {
  struct Row {
    const char* name;
    std::string host;
    bool refused;
  };
  const Row rows[] = {
      {"space", "xmpp.example.com evil", true},
      {"line break", "xmpp.example.com\r\nX-Evil: 1", true},
      {"tab", "xmpp\texample.com", true},
      {"zero byte", std::string("xmpp\0example.com", 16), true},
      {"control byte", "xmpp\x01.example.com", true},
      {"delete", "xmpp\x7F.example.com", true},
      {"highest printable bytes", "[2001:db8::1]!~", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    h.listener->server = row.host;
    h.listener->serverPort = 5222;
    h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());

    EXPECT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));

    if (row.refused) {
      EXPECT_EQ("</stream:stream>", h.TakeWritten());
      EXPECT_EQ((Events{"state 4", "error 0x80070057", "sent 2 stream:stream internal", "state 9"}),
                h.observer->events);
      EXPECT_TRUE(h.Transport()->output->closed);
    } else {
      EXPECT_EQ(ConnectRequest(row.host, 5222), h.TakeWritten());
      EXPECT_EQ((Events{"state 4"}), h.observer->events);
    }
  }
}

// How one reply from the proxy ends, whichever way it is cut up.
struct ReplyCase {
  const char* name;
  std::string reply;
  // The stream header went into the tunnel at the status code (without
  // TLS; with TLS it waits for the reply's end).
  bool header;
  // The proxy refused: the error, the stream close and the stop follow.
  bool refused;
  // The reply's end was seen and the XML stream has taken over.
  bool parserCreated;
  // What the XML side received of the bytes after the reply.
  Events received;
};

const std::string kHeader =
    "<?xml version=\"1.0\"?><stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
    "xmlns=\"jabber:client\" to=\"example.com\" version=\"1.0\">";

const ReplyCase kReplies[] = {
    {"200 with reason", "HTTP/1.0 200 Connection established\r\n\r\n", true, false, true, {}},
    {"200 without reason", "HTTP/1.1 200\r\n\r\n", true, false, true, {}},
    {"200 with header lines",
     "HTTP/1.1 200 OK\r\nVia: 1.1 proxy\r\nX-Odd: a\rb\r\n\r\n",
     true,
     false,
     true,
     {}},
    {"stream in the same notification",
     std::string("HTTP/1.0 200 Connection established\r\n\r\n") + SocketHarness::kServerHeader,
     true,
     false,
     true,
     {"received 1 stream:stream"}},
    {"407",
     std::string("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n") +
         SocketHarness::kServerHeader,
     false,
     true,
     false,
     {}},
    {"no digits",
     std::string("HTTP/1.0 OK\r\n\r\n") + SocketHarness::kServerHeader,
     false,
     true,
     false,
     {}},
    // 103079215304 is 200 modulo 2^32: a count that wraps would let it in.
    {"12-digit status",
     std::string("HTTP/1.0 103079215304 OK\r\n\r\n") + SocketHarness::kServerHeader,
     false,
     true,
     false,
     {}},
    {"lines ended by LF alone",
     std::string("HTTP/1.0 200 OK\n\n") + SocketHarness::kServerHeader,
     true,
     false,
     false,
     {}},
};

// Splits `aReply` at each of `aCuts` (ascending positions).
std::vector<std::string> Cut(const std::string& aReply, const std::vector<size_t>& aCuts) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t cut : aCuts) {
    pieces.push_back(aReply.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(aReply.substr(from));
  return pieces;
}

// The ways a reply is delivered: whole, byte by byte, and in two pieces cut
// at every position.
std::vector<std::vector<size_t>> Cuttings(size_t aLength) {
  std::vector<std::vector<size_t>> cuttings{{}};
  std::vector<size_t> everyByte;
  for (size_t i = 1; i < aLength; ++i) {
    everyByte.push_back(i);
    cuttings.push_back({i});
  }
  cuttings.push_back(everyByte);
  return cuttings;
}

TEST(ProxyTunnelReply, OutcomeDoesNotDependOnHowTheReplyIsCut) {
  for (const bool useSSL : {false, true}) {
    for (const ReplyCase& reply : kReplies) {
      // Under TLS the server speaks only after the handshake: bytes that
      // come with the reply are dropped (ProxyTunnelTls below).
      if (useSSL && !reply.received.empty()) continue;
      for (const std::vector<size_t>& cuts : Cuttings(reply.reply.size())) {
        SCOPED_TRACE(testing::Message()
                     << (useSSL ? "ssl, " : "") << reply.name << ", " << cuts.size() + 1
                     << " pieces" << (cuts.size() == 1 ? ", cut at " : "")
                     << (cuts.size() == 1 ? std::to_string(cuts[0]) : ""));
        SocketHarness h;
        ConnectThroughProxy(h, useSSL);

        nsresult last = NS_OK;
        for (const std::string& piece : Cut(reply.reply, cuts)) {
          if (h.Pump()->stopped) break;
          last = h.Deliver(piece);
        }

        // Under TLS the header goes out once the tunnel stands, after the
        // handshake has been started.
        const bool header = useSSL ? reply.parserCreated : reply.header;
        Events expected;
        if (header) expected.push_back("sent 1 stream:stream internal");
        expected.insert(expected.end(), reply.received.begin(), reply.received.end());
        if (reply.refused) {
          expected.insert(expected.end(), {"error 0x807b0004", "sent 2 stream:stream internal",
                                           "state 9", "disconnected 0x80004005", "state 0"});
        }
        EXPECT_EQ(expected, h.observer->events);
        EXPECT_EQ((header ? kHeader : "") + (reply.refused ? "</stream:stream>" : ""),
                  h.TakeWritten());
        EXPECT_EQ(reply.refused ? NS_ERROR_FAILURE : NS_OK, last);
        EXPECT_EQ(reply.refused, h.Pump()->stopped);
        EXPECT_EQ(reply.parserCreated, (h.socket->Parser() != nullptr));
        EXPECT_EQ(useSSL && reply.parserCreated ? 1u : 0u,
                  h.Transport()->security ? h.Transport()->security->startTlsCalls : 0u);
        // TLS from the first byte is no STARTTLS.
        PRBool tlsStarted = PR_TRUE;
        h.socket->GetTlsStarted(&tlsStarted);
        EXPECT_FALSE(tlsStarted);
      }
    }
  }
}

// TLS to the server, not to the proxy: the transport starts plain, the
// handshake starts once the proxy's reply has ended, and the header is the
// first thing written after it.
TEST(ProxyTunnelTls, HandshakeStartsAtTheReplysEndAndTheHeaderFollows) {
  SocketHarness h;
  ConnectThroughProxy(h, true);
  ASSERT_EQ((std::vector<std::string>{"starttls"}), h.Transport()->types);
  FakeSecurityControl* control = h.Transport()->security;
  ASSERT_NE(nullptr, control);
  std::string writtenAtStartTls = "(not called)";
  bool parserAtStartTls = true;
  control->onCall = [&](const std::string& aCall) {
    if (aCall != "StartTLS") return;
    writtenAtStartTls = h.Transport()->output->written;
    parserAtStartTls = (h.socket->Parser() != nullptr);
  };
  const std::string reply = "HTTP/1.0 200 Connection established\r\nVia: proxy\r\n\r\n";

  for (size_t i = 0; i + 1 < reply.size(); ++i) {
    ASSERT_EQ(NS_OK, h.Deliver(reply.substr(i, 1)));
  }
  EXPECT_EQ("", h.Transport()->output->written);
  EXPECT_EQ(0u, control->startTlsCalls);
  ASSERT_EQ(NS_OK, h.Deliver(reply.substr(reply.size() - 1)));

  EXPECT_EQ(1u, control->startTlsCalls);
  EXPECT_EQ("", writtenAtStartTls);
  EXPECT_FALSE(parserAtStartTls);
  EXPECT_EQ(kHeader, h.TakeWritten());
  ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
  EXPECT_EQ((Events{"sent 1 stream:stream internal", "received 1 stream:stream"}),
            h.observer->events);
  PRBool tlsStarted = PR_TRUE;
  ASSERT_EQ(NS_OK, h.socket->GetTlsStarted(&tlsStarted));
  EXPECT_FALSE(tlsStarted);
}

// Whatever comes through the tunnel with the proxy's reply came before the
// server's TLS, in the clear: it is dropped, and the stream is read from
// the handshake on.
TEST(ProxyTunnelTls, BytesWithTheReplyAreNotRead) {
  SocketHarness h;
  ConnectThroughProxy(h, true);

  ASSERT_EQ(NS_OK, h.Deliver(std::string("HTTP/1.0 200 OK\r\n\r\n") + SocketHarness::kServerHeader +
                             "<message><body>injected</body></message>"));
  EXPECT_EQ((Events{"sent 1 stream:stream internal"}), h.observer->Take());

  ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
  EXPECT_EQ((Events{"received 1 stream:stream"}), h.observer->events);
}

TEST(ProxyTunnelTls, FailureToStartTlsEndsTheConnection) {
  struct Row {
    const char* name;
    void (*inject)(FakeTransport&);
  };
  const Row rows[] = {
      {"StartTLS fails", [](FakeTransport& t) { t.security->startTlsFailure = NS_ERROR_FAILURE; }},
      {"no security info", [](FakeTransport& t) { t.securityInfoFailure = NS_ERROR_FAILURE; }},
      {"no TLS control", [](FakeTransport& t) { t.security = nullptr; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ConnectThroughProxy(h, true);
    row.inject(*h.Transport());

    EXPECT_EQ(IM_ERROR_TLS_FAILED,
              h.Deliver(std::string("HTTP/1.0 200 OK\r\n\r\n") + SocketHarness::kServerHeader));

    EXPECT_EQ((Events{"error 0x807b0006", "sent 2 stream:stream internal", "state 9",
                      "disconnected 0x807b0006", "state 0"}),
              h.observer->events);
    EXPECT_EQ(nullptr, h.socket->Parser());
    EXPECT_TRUE(h.Pump()->stopped);
  }
}

TEST(ProxyTunnelReply, HeaderAtTheReasonPhraseParserAtTheLastLineFeed) {
  SocketHarness h;
  ConnectThroughProxy(h);
  const std::string reply = "HTTP/1.0 200 Connection established\r\n\r\n";
  const size_t reason = reply.find('C');

  for (size_t i = 0; i < reply.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "after byte " << i);
    ASSERT_EQ(NS_OK, h.Deliver(reply.substr(i, 1)));
    EXPECT_EQ(i >= reason ? kHeader : "", h.Transport()->output->written);
    EXPECT_EQ(i == reply.size() - 1, (h.socket->Parser() != nullptr));
  }
}

TEST(ProxyTunnelReply, SendIsAcceptedWhileTheTunnelIsSetUp) {
  SocketHarness h;
  ConnectThroughProxy(h);
  nsCOMPtr<nsIDOMElement> presence;
  ASSERT_EQ(NS_OK, h.socket->Document()->CreateElementNS(u"jabber:client", u"presence",
                                                         getter_AddRefs(presence)));

  EXPECT_EQ(NS_OK, h.socket->Send(presence, ELEMENT_KIND_TOP_LEVEL));

  EXPECT_EQ((Events{"sent 3 presence send"}), h.observer->events);
  EXPECT_TRUE(h.TakeWritten().starts_with("<presence"));
  EXPECT_EQ("proxy.example.net", h.Transport()->host);
}

nsresult FailToCreate(nsISupports*, const nsIID&, void** aResult) {
  *aResult = nullptr;
  return NS_ERROR_OUT_OF_MEMORY;
}

TEST(ProxyTunnelReply, ParserFailureAtTheEndOfTheReply) {
  for (const bool useSSL : {false, true}) {
    SCOPED_TRACE(useSSL ? "ssl" : "plain");
    SocketHarness h;
    ConnectThroughProxy(h, useSSL);
    nsComponentOverride noParser(NS_PARSER_CID, &FailToCreate);

    EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY,
              h.Deliver(std::string("HTTP/1.0 200 OK\r\n\r\n") + SocketHarness::kServerHeader));

    // Under TLS the header would only have followed the parser.
    Events expected = {"error 0x8007000e", "sent 2 stream:stream internal", "state 9",
                       "disconnected 0x8007000e", "state 0"};
    if (!useSSL) expected.insert(expected.begin(), "sent 1 stream:stream internal");
    EXPECT_EQ(expected, h.observer->events);
    EXPECT_EQ((useSSL ? "" : kHeader) + "</stream:stream>", h.TakeWritten());
    EXPECT_TRUE(h.Pump()->stopped);
  }
}

// TLS from the first byte through an HTTP proxy: until the tunnel stands
// and TLS has started inside it, whatever the socket writes reaches the
// proxy (and the network on its way) in the clear. The owner is told that
// the socket is connected as soon as the proxy is reached, so a stanza it
// sends then is refused and nothing is written. (Without TLS a stanza is
// taken while the tunnel is set up, as SendIsAcceptedWhileTheTunnelIsSetUp
// shows.)
TEST(TlsThroughProxy, NothingOfTheOwnersLeavesBeforeTlsHasStarted) {
  struct Row {
    const char* name;
    // Proxy reply delivered before the owner sends (none, or part of it).
    const char* replyBefore;
  };
  const Row rows[] = {
      {"right after the proxy connection", ""},
      {"after the proxy's 200", "HTTP/1.0 200 Connection established\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    h.listener->useSSL = PR_TRUE;
    h.listener->server = "xmpp.example.com";
    h.listener->serverPort = 5223;
    h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);
    ASSERT_EQ(NS_OK, h.Connected());
    h.TakeWritten();
    if (*row.replyBefore) {
      ASSERT_EQ(NS_OK, h.Deliver(row.replyBefore));
    }
    nsCOMPtr<nsIDOMElement> message;
    ASSERT_EQ(NS_OK, h.socket->Document()->CreateElementNS(u"jabber:client", u"message",
                                                           getter_AddRefs(message)));
    ASSERT_EQ(NS_OK, message->SetAttribute(u"to", u"bob@example.com"));

    EXPECT_EQ(IM_ERROR_NOT_CONNECTED, h.socket->Send(message, ELEMENT_KIND_TOP_LEVEL));

    EXPECT_EQ("", h.TakeWritten()) << "written to the proxy before TLS";
    ASSERT_NE(nullptr, h.Transport()->security);
    EXPECT_EQ(0u, h.Transport()->security->startTlsCalls);
  }
}

}  // namespace
