// The socket of an owner that asks for every server and for direct TLS:
// which lookups it makes, the servers it goes on to when one cannot be
// reached, what the owner hears, and how a direct-TLS server is spoken to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SocketHarness.h"

namespace {

using Strings = std::vector<std::string>;

// A harness whose listener answers the options.
struct OptionsHarness : SocketHarness {
  OptionsHarness(bool aTryEveryServer, bool aUseDirectTls) {
    listener->answersOptions = true;
    listener->tryEveryServer = aTryEveryServer ? PR_TRUE : PR_FALSE;
    listener->useDirectTls = aUseDirectTls ? PR_TRUE : PR_FALSE;
  }

  // Answers the lookup of `aService` with `aRecord` and `aStatus`.
  nsresult Answer(const std::string& aService, nsIDNSRecord* aRecord, nsresult aStatus = NS_OK) {
    nsIDNSListener* lookup = network.dns->ListenerOf(aService);
    EXPECT_NE(nullptr, lookup) << aService;
    return lookup ? lookup->OnLookupComplete(nullptr, aRecord, aStatus) : NS_ERROR_UNEXPECTED;
  }

  // Every transport made so far as "host:port", with its socket types.
  Strings Transports() const {
    Strings made;
    for (const auto& transport : network.transportService->created) {
      std::string text = transport->host + ":" + std::to_string(transport->port);
      for (const std::string& type : transport->types) text += " " + type;
      made.push_back(text);
    }
    return made;
  }
};

const nsCOMPtr<FakeDNSRecord> TwoServers() {
  return FakeDNSRecord::WithTargets(
      {{"first.example.com", 5222, 0, 0}, {"second.example.com", 5269, 10, 0}});
}

TEST(SocketEveryServer, LookupsFollowTheOptions) {
  struct Row {
    const char* name;
    bool answersOptions;
    bool tryEveryServer;
    bool useDirectTls;
    Strings services;
    Strings asked;
  };
  const Row rows[] = {
      {"no options",
       false,
       false,
       false,
       {"xmpp-client"},
       {"GetServer", "GetDomain", "GetDefaultPort"}},
      {"options, neither asked",
       true,
       false,
       false,
       {"xmpp-client"},
       {"GetServer", "GetDomain", "GetDefaultPort", "GetTryEveryServer", "GetUseDirectTls"}},
      {"every server",
       true,
       true,
       false,
       {"xmpp-client"},
       {"GetServer", "GetDomain", "GetDefaultPort", "GetTryEveryServer", "GetUseDirectTls"}},
      {"direct TLS",
       true,
       false,
       true,
       {"xmpp-client", "xmpps-client"},
       {"GetServer", "GetDomain", "GetDefaultPort", "GetTryEveryServer", "GetUseDirectTls"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OptionsHarness h(row.tryEveryServer, row.useDirectTls);
    h.listener->answersOptions = row.answersOptions;
    ASSERT_EQ(NS_OK, h.Open());

    ASSERT_EQ(NS_OK, h.socket->Connect());

    Strings services;
    for (const auto& lookup : h.network.dns->lookups) {
      services.push_back(lookup.service);
      EXPECT_EQ("example.com", lookup.domain);
      EXPECT_EQ("tcp", lookup.protocol);
      EXPECT_EQ(1u, lookup.flags);
    }
    EXPECT_EQ(row.services, services);
    EXPECT_EQ(row.asked, h.listener->asked);
    EXPECT_EQ(nullptr, h.Transport());
    EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
  }
}

TEST(SocketEveryServer, FailingOptionQuestionEndsConnect) {
  for (const char* question : {"GetTryEveryServer", "GetUseDirectTls"}) {
    SCOPED_TRACE(question);
    OptionsHarness h(true, true);
    h.listener->failures[question] = NS_ERROR_FAILURE;
    ASSERT_EQ(NS_OK, h.Open());
    EXPECT_EQ(NS_ERROR_FAILURE, h.socket->Connect());
    EXPECT_TRUE(h.network.dns->lookups.empty());
    h.listener->failures.clear();
    EXPECT_EQ(NS_OK, h.socket->Connect());
  }
}

// Connections that fail before they are up go on to the next server; the
// owner hears only the last failure, once nothing is left to try, and, when
// its observer wants the words, which server that was.
TEST(SocketEveryServer, FailedServerGivesWayToTheNext) {
  struct Row {
    const char* name;
    bool tryEveryServer;
    nsCOMPtr<FakeDNSRecord> record;
    nsresult lookupStatus;
    // How each transport made in turn stops.
    std::vector<nsresult> stops;
    Strings transports;
    Strings heard;
  };
  const Row rows[] = {
      {"the second server after the first",
       true,
       TwoServers(),
       NS_OK,
       {NS_ERROR_CONNECTION_REFUSED, NS_ERROR_NET_TIMEOUT},
       {"first.example.com:5222", "second.example.com:5269"},
       {"detail " + HexCode(NS_ERROR_NET_TIMEOUT) +
            " the last of 2 servers tried, second.example.com:5269",
        "error " + HexCode(NS_ERROR_NET_TIMEOUT), "disconnected " + HexCode(NS_ERROR_NET_TIMEOUT),
        "state 0"}},
      {"an unknown target is passed over too",
       true,
       TwoServers(),
       NS_OK,
       {NS_ERROR_UNKNOWN_HOST, NS_ERROR_CONNECTION_REFUSED},
       {"first.example.com:5222", "second.example.com:5269"},
       {"detail " + HexCode(NS_ERROR_CONNECTION_REFUSED) +
            " the last of 2 servers tried, second.example.com:5269",
        "error " + HexCode(NS_ERROR_CONNECTION_REFUSED),
        "disconnected " + HexCode(NS_ERROR_CONNECTION_REFUSED), "state 0"}},
      {"only the first without the option",
       false,
       TwoServers(),
       NS_OK,
       {NS_ERROR_CONNECTION_REFUSED},
       {"first.example.com:5222"},
       {"detail " + HexCode(NS_ERROR_CONNECTION_REFUSED) + " first.example.com:5222",
        "error " + HexCode(NS_ERROR_CONNECTION_REFUSED),
        "disconnected " + HexCode(NS_ERROR_CONNECTION_REFUSED), "state 0"}},
      {"no SRV record: the domain at the default port",
       true,
       nullptr,
       NS_ERROR_UNKNOWN_HOST,
       {NS_ERROR_CONNECTION_REFUSED},
       {"example.com:5222"},
       {"detail " + HexCode(NS_ERROR_CONNECTION_REFUSED) + " example.com:5222",
        "error " + HexCode(NS_ERROR_CONNECTION_REFUSED),
        "disconnected " + HexCode(NS_ERROR_CONNECTION_REFUSED), "state 0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OptionsHarness h(row.tryEveryServer, true);
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    EXPECT_EQ(NS_OK, h.Answer("xmpp-client", row.record, row.lookupStatus));
    EXPECT_EQ(nullptr, h.Transport()) << "connected before both lookups were answered";
    EXPECT_EQ(NS_OK, h.Answer("xmpps-client", nullptr, NS_ERROR_UNKNOWN_HOST));

    for (size_t i = 0; i < row.stops.size(); ++i) {
      ASSERT_EQ(i + 1, h.network.transportService->created.size());
      EXPECT_TRUE(h.observer->Matching("error").empty()) << "heard before the last server";
      h.Pump()->Stop(row.stops[i]);
    }
    EXPECT_EQ(row.transports, h.Transports());
    EXPECT_EQ(row.heard, h.observer->Take());
    // Idle again, and a new Connect looks the servers up afresh.
    EXPECT_EQ(NS_OK, h.socket->Connect());
    EXPECT_EQ(4u, h.network.dns->lookups.size());
  }
}

// A next server whose transport cannot even be set up ends the attempts
// with that failure, and the socket is idle again.
TEST(SocketEveryServer, SetUpFailureOfTheNextServerIsTheLastFailure) {
  constexpr nsresult kInjected = 0x807B0042;
  OptionsHarness h(true, false);
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  ASSERT_EQ(NS_OK, h.Answer("xmpp-client", TwoServers()));
  h.network.transportService->failure = kInjected;

  h.Pump()->Stop(NS_ERROR_CONNECTION_REFUSED);

  EXPECT_EQ(
      (Strings{
          "detail " + HexCode(kInjected) + " the last of 2 servers tried, second.example.com:5269",
          "error " + HexCode(kInjected), "disconnected " + HexCode(kInjected), "state 0"}),
      h.observer->Take());
  h.network.transportService->failure = NS_OK;
  EXPECT_EQ(NS_OK, h.socket->Connect());
}

// Once a server is up, or once the socket itself ends the attempt, no other
// server is tried.
TEST(SocketEveryServer, NoOtherServerAfterConnectingOrClosing) {
  struct Row {
    const char* name;
    void (*act)(OptionsHarness&);
    Strings heard;
  };
  const Row rows[] = {
      {"lost once connected",
       [](OptionsHarness& h) {
         ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
         h.Pump()->Stop(NS_ERROR_NET_RESET);
       },
       {"state 4", "sent 1 stream:stream internal", "error " + HexCode(NS_ERROR_NET_RESET),
        "disconnected " + HexCode(NS_ERROR_NET_RESET), "state 0"}},
      {"owner's Disconnect while connecting",
       [](OptionsHarness& h) {
         ASSERT_EQ(NS_OK, h.socket->Disconnect());
         h.Pump()->Stop(NS_BASE_STREAM_CLOSED);
       },
       {"state 9", "disconnected " + HexCode(NS_BASE_STREAM_CLOSED), "state 0"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OptionsHarness h(true, false);
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    ASSERT_EQ(NS_OK, h.Answer("xmpp-client", TwoServers()));

    row.act(h);

    EXPECT_EQ((Strings{"first.example.com:5222"}), h.Transports());
    EXPECT_EQ(row.heard, h.observer->Take());
  }
}

TEST(SocketEveryServer, NotOfferedIsReportedAndNothingConnected) {
  OptionsHarness h(true, true);
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  EXPECT_EQ(NS_OK, h.Answer("xmpp-client", nullptr, NS_ERROR_DNS_SERVICE_NOT_OFFERED));
  EXPECT_EQ(NS_ERROR_DNS_SERVICE_NOT_OFFERED,
            h.Answer("xmpps-client", nullptr, NS_ERROR_UNKNOWN_HOST));
  EXPECT_EQ(nullptr, h.Transport());
  EXPECT_EQ((Strings{"error " + HexCode(NS_ERROR_DNS_SERVICE_NOT_OFFERED), "state 0"}),
            h.observer->Take());
  EXPECT_EQ(NS_OK, h.socket->Connect());
}

// Requests the DNS service refuses count as failed lookups: the domain is
// tried within Connect, as on the original road.
TEST(SocketEveryServer, RefusedRequestsTryTheDomainAtOnce) {
  OptionsHarness h(true, true);
  h.network.dns->failure = NS_ERROR_INVALID_ARG;
  ASSERT_EQ(NS_OK, h.Open());
  h.listener->defaultPort = 5223;
  ASSERT_EQ(NS_OK, h.socket->Connect());
  EXPECT_EQ((Strings{"example.com:5223"}), h.Transports());

  // One refused, the other answered: its servers are tried.
  OptionsHarness half(true, true);
  half.network.dns->serviceFailures["xmpp-client"] = NS_ERROR_INVALID_ARG;
  ASSERT_EQ(NS_OK, half.Open());
  ASSERT_EQ(NS_OK, half.socket->Connect());
  EXPECT_EQ(nullptr, half.Transport());
  ASSERT_EQ(NS_OK, half.Answer("xmpps-client",
                               FakeDNSRecord::WithTargets({{"tls.example.com", 5223, 0, 0}})));
  EXPECT_EQ((Strings{"tls.example.com:5223 ssl"}), half.Transports());
}

// A direct-TLS server is spoken to with TLS from the first byte, whatever
// the owner chose for the others; SNI and certificate name the domain, ALPN
// names XMPP. The transport tries address families in turn for an owner
// that asks for every server.
TEST(SocketEveryServer, DirectTlsServerGetsTlsFromTheFirstByte) {
  OptionsHarness h(true, true);
  h.listener->useTLS = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  ASSERT_EQ(NS_OK, h.Answer("xmpp-client",
                            FakeDNSRecord::WithTargets({{"plain.example.com", 5222, 20, 0}})));
  ASSERT_EQ(NS_OK, h.Answer("xmpps-client",
                            FakeDNSRecord::WithTargets({{"tls.example.com", 443, 10, 0}})));

  ASSERT_NE(nullptr, h.Transport());
  ASSERT_NE(nullptr, h.Transport()->security);
  EXPECT_EQ((Strings{"example.com"}), h.Transport()->security->serverNames);
  EXPECT_EQ((Strings{"xmpp-client"}), h.Transport()->security->alpn);
  EXPECT_EQ(nsISocketTransport::HAPPY_EYEBALLS, h.Transport()->connectionFlags);
  EXPECT_FALSE(h.listener->WasAsked("GetUseSSL"));

  h.Pump()->Stop(NS_ERROR_TLS_HANDSHAKE_FAILED);
  EXPECT_EQ((Strings{"tls.example.com:443 ssl", "plain.example.com:5222 starttls"}),
            h.Transports());
  ASSERT_NE(nullptr, h.Transport()->security);
  EXPECT_EQ((Strings{"example.com"}), h.Transport()->security->serverNames);
  EXPECT_TRUE(h.Transport()->security->alpn.empty());
}

// Through an HTTP proxy a direct-TLS server gets its TLS inside the
// tunnel, with the same name and ALPN, once the proxy has said 200.
TEST(SocketEveryServer, DirectTlsThroughAProxyStartsInsideTheTunnel) {
  OptionsHarness h(true, true);
  h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.com", 3128);
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  ASSERT_EQ(NS_OK, h.Answer("xmpp-client", nullptr, NS_ERROR_UNKNOWN_HOST));
  ASSERT_EQ(NS_OK,
            h.Answer("xmpps-client", FakeDNSRecord::WithTargets({{"tls.example.com", 443, 0, 0}})));
  EXPECT_EQ((Strings{"proxy.example.com:3128 starttls"}), h.Transports());
  FakeSecurityControl* security = h.Transport()->security;
  ASSERT_NE(nullptr, security);
  EXPECT_EQ((Strings{"example.com"}), security->serverNames);
  EXPECT_EQ((Strings{"xmpp-client"}), security->alpn);

  ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
  EXPECT_TRUE(h.TakeWritten().starts_with("CONNECT tls.example.com:443 HTTP/1.0\r\n"));
  EXPECT_EQ(0u, security->startTlsCalls);
  ASSERT_EQ(NS_OK, h.Deliver("HTTP/1.0 200 Connection established\r\n\r\n"));
  EXPECT_EQ(1u, security->startTlsCalls);
  EXPECT_TRUE(h.TakeWritten().starts_with("<?xml version=\"1.0\"?><stream:stream"));
}

// Over direct TLS the stream is encrypted already: an owner that wants TLS
// logs in without STARTTLS, even where the server offers it.
TEST(SocketEveryServer, DirectTlsStreamNeedsNoStartTls) {
  OptionsHarness h(false, true);
  h.listener->useTLS = PR_TRUE;
  h.listener->usePlainPassword = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  ASSERT_EQ(NS_OK, h.Answer("xmpp-client", nullptr, NS_ERROR_UNKNOWN_HOST));
  ASSERT_EQ(NS_OK, h.Answer("xmpps-client",
                            FakeDNSRecord::WithTargets({{"tls.example.com", 5223, 0, 0}})));
  ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
  h.TakeWritten();

  ASSERT_EQ(NS_OK, h.Deliver(std::string(SocketHarness::kServerHeader) +
                             "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                             "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                             "<mechanism>PLAIN</mechanism></mechanisms></stream:features>"));

  const std::string written = h.TakeWritten();
  EXPECT_TRUE(
      written.starts_with("<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" "
                          "mechanism=\"PLAIN\">"))
      << written;
  EXPECT_TRUE(h.observer->Matching("error").empty());
}

// The same server over the original road, for comparison: an owner that
// wants TLS asks for STARTTLS first.
TEST(SocketEveryServer, StartTlsServerStillAsksForStartTls) {
  OptionsHarness h(true, true);
  h.listener->useTLS = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Open());
  ASSERT_EQ(NS_OK, h.socket->Connect());
  ASSERT_EQ(NS_OK, h.Answer("xmpp-client", TwoServers()));
  ASSERT_EQ(NS_OK, h.Answer("xmpps-client", nullptr, NS_ERROR_DNS_SERVICE_NOT_OFFERED));
  ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
  h.TakeWritten();
  ASSERT_EQ(NS_OK, h.Deliver(std::string(SocketHarness::kServerHeader) +
                             "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                             "</stream:features>"));
  EXPECT_EQ("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>", h.TakeWritten());
}

// A configured server: no lookup, but the owner that asks for every server
// still gets every address of it, in turn by family; without the options
// the transport keeps its own order.
TEST(SocketEveryServer, ConfiguredServerGetsInterleavedAddresses) {
  for (bool answersOptions : {false, true}) {
    SCOPED_TRACE(answersOptions ? "options" : "no options");
    OptionsHarness h(true, true);
    h.listener->answersOptions = answersOptions;
    h.listener->server = "xmpp.example.com";
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    EXPECT_TRUE(h.network.dns->lookups.empty());
    EXPECT_FALSE(h.listener->WasAsked("GetUseDirectTls"));
    EXPECT_EQ(answersOptions ? nsISocketTransport::HAPPY_EYEBALLS : 0u,
              h.Transport()->connectionFlags);
  }
}

}  // namespace
