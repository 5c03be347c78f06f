#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "SocketHarness.h"
#include "nsIThread.h"

namespace {

constexpr nsresult kInjected = 0x807B0042;

using Questions = std::vector<std::string>;

// The questions asked from `aFirst` on, in order.
Questions AskedFrom(const FakeListener& aListener, size_t aFirst) {
  return Questions(aListener.asked.begin() + static_cast<std::ptrdiff_t>(aFirst),
                   aListener.asked.end());
}

TEST(SocketConnectServer, ConfiguredServerPortOrDefault) {
  struct Row {
    const char* name;
    int32_t serverPort;
    int32_t expectedPort;
    Questions asked;
  };
  const Row rows[] = {
      {"port given",
       5269,
       5269,
       {"GetServer", "GetServerPort", "GetProxyInfo", "GetUseSSL", "GetUseXmpp10", "GetUseTLS"}},
      {"port 0",
       0,
       5222,
       {"GetServer", "GetServerPort", "GetDefaultPort", "GetProxyInfo", "GetUseSSL", "GetUseXmpp10",
        "GetUseTLS"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->server = "xmpp.example.com";
    h.listener->serverPort = row.serverPort;

    ASSERT_EQ(NS_OK, h.socket->Connect());

    ASSERT_NE(nullptr, h.Transport());
    EXPECT_EQ("xmpp.example.com", h.Transport()->host);
    EXPECT_EQ(row.expectedPort, h.Transport()->port);
    EXPECT_TRUE(h.network.dns->lookups.empty());
    EXPECT_EQ(row.asked, h.listener->asked);
  }
}

TEST(SocketConnectServer, NoServerStartsALookupAndWaits) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Open());

  ASSERT_EQ(NS_OK, h.socket->Connect());

  EXPECT_EQ((Questions{"GetServer", "GetDomain", "GetDefaultPort"}), h.listener->asked);
  ASSERT_EQ(1u, h.network.dns->lookups.size());
  const FakeDNSService::Lookup& lookup = h.network.dns->lookups[0];
  EXPECT_EQ("example.com", lookup.domain);
  EXPECT_EQ("xmpp-client", lookup.service);
  EXPECT_EQ("tcp", lookup.protocol);
  EXPECT_EQ(1u, lookup.flags);
  EXPECT_EQ(static_cast<nsIDNSListener*>(h.socket.get()), lookup.listener.get());
  EXPECT_EQ(nullptr, h.Transport());
  EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
  EXPECT_TRUE(h.observer->events.empty());
}

TEST(SocketConnectServer, WithoutALookupTheDomainIsTriedAtOnce) {
  struct Row {
    const char* name;
    bool serviceRegistered;
  };
  const Row rows[] = {{"lookup refused", true}, {"no DNS service", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    h.network.dns->failure = NS_ERROR_INVALID_ARG;
    std::unique_ptr<nsComponentOverride> noDns;
    if (!row.serviceRegistered) {
      noDns = std::make_unique<nsComponentOverride>(NS_DNSSERVICE_CONTRACTID,
                                                    static_cast<nsFactoryConstructor>(nullptr));
    }
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->defaultPort = 5223;

    ASSERT_EQ(NS_OK, h.socket->Connect());

    ASSERT_NE(nullptr, h.Transport());
    EXPECT_EQ("example.com", h.Transport()->host);
    EXPECT_EQ(5223, h.Transport()->port);
    EXPECT_EQ(row.serviceRegistered ? 1u : 0u, h.network.dns->lookups.size());
    EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
  }
}

TEST(SocketConnectServer, LookupResultChoosesHostAndPort) {
  struct Row {
    const char* name;
    bool withRecord;
    const char* text;
    nsresult recordFailure;
    const char* host;
    int32_t port;
  };
  const Row rows[] = {
      {"host alone", true, "xmpp.example.net", NS_OK, "xmpp.example.net", 5222},
      {"host and port", true, "xmpp.example.net:5269", NS_OK, "xmpp.example.net", 5269},
      {"lowest port", true, "xmpp.example.net:1", NS_OK, "xmpp.example.net", 1},
      {"highest port", true, "xmpp.example.net:65535", NS_OK, "xmpp.example.net", 65535},
      {"port not a number", true, "xmpp.example.net:bad", NS_OK, "xmpp.example.net", 5222},
      {"port with junk", true, "xmpp.example.net:5269x", NS_OK, "xmpp.example.net", 5222},
      {"port 0", true, "xmpp.example.net:0", NS_OK, "xmpp.example.net", 5222},
      {"port too large", true, "xmpp.example.net:70000", NS_OK, "xmpp.example.net", 5222},
      {"negative port", true, "xmpp.example.net:-5", NS_OK, "xmpp.example.net", 5222},
      {"empty port", true, "xmpp.example.net:", NS_OK, "xmpp.example.net", 5222},
      {"second colon", true, "xmpp.example.net:5269:1", NS_OK, "xmpp.example.net", 5222},
      {"record without text", true, "ignored:5269", NS_ERROR_NOT_AVAILABLE, "example.com", 5222},
      {"no record", false, "", NS_OK, "example.com", 5222},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    ASSERT_EQ(1u, h.network.dns->lookups.size());
    nsCOMPtr<FakeDNSRecord> record;
    if (row.withRecord) record = new FakeDNSRecord(row.text, row.recordFailure);

    EXPECT_EQ(NS_OK, h.network.dns->lookups[0].listener->OnLookupComplete(nullptr, record,
                                                                          NS_ERROR_UNKNOWN_HOST));

    ASSERT_NE(nullptr, h.Transport());
    EXPECT_EQ(row.host, h.Transport()->host);
    EXPECT_EQ(row.port, h.Transport()->port);
    EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
    EXPECT_TRUE(h.observer->events.empty());
  }
}

// A failed lookup leaves the domain itself to try, except when the domain
// says that it offers no XMPP service: the owner hears that, and nothing is
// connected.
TEST(SocketConnectServer, LookupSayingTheServiceIsNotOfferedIsReported) {
  struct Row {
    nsresult status;
    bool reported;
  };
  const Row rows[] = {
      {NS_ERROR_DNS_SERVICE_NOT_OFFERED, true},
      {NS_ERROR_UNKNOWN_HOST, false},
      {NS_ERROR_NET_TIMEOUT, false},
      {NS_ERROR_CONNECTION_REFUSED, false},
      {NS_ERROR_FAILURE, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(HexCode(row.status));
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());

    h.network.dns->lookups[0].listener->OnLookupComplete(nullptr, nullptr, row.status);

    if (row.reported) {
      EXPECT_EQ(nullptr, h.Transport());
      EXPECT_EQ((std::vector<std::string>{"error " + HexCode(row.status), "state 0"}),
                h.observer->Take());
      EXPECT_EQ(NS_OK, h.socket->Connect());
      EXPECT_EQ(2u, h.network.dns->lookups.size());
    } else {
      ASSERT_NE(nullptr, h.Transport());
      EXPECT_EQ("example.com", h.Transport()->host);
      EXPECT_EQ(5222, h.Transport()->port);
      EXPECT_TRUE(h.observer->events.empty());
    }
  }
}

TEST(SocketConnectListener, FailedQuestionEndsConnectUnchanged) {
  struct Row {
    const char* question;
    const char* server;
    int32_t serverPort;
  };
  const Row rows[] = {
      {"GetServer", "xmpp.example.com", 5222},
      {"GetServerPort", "xmpp.example.com", 5222},
      {"GetDefaultPort", "xmpp.example.com", 0},
      {"GetDomain", "", 0},
      {"GetDefaultPort", "", 0},
      {"GetProxyInfo", "xmpp.example.com", 5222},
      {"GetUseSSL", "xmpp.example.com", 5222},
      {"GetUseXmpp10", "xmpp.example.com", 5222},
      {"GetUseTLS", "xmpp.example.com", 5222},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.question) + " with server '" + row.server + "'");
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->server = row.server;
    h.listener->serverPort = row.serverPort;
    h.listener->failures[row.question] = kInjected;

    EXPECT_EQ(kInjected, h.socket->Connect());

    EXPECT_EQ(row.question, h.listener->asked.back());
    EXPECT_EQ(nullptr, h.Transport());
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());
    EXPECT_TRUE(h.network.dns->lookups.empty());
    EXPECT_TRUE(h.observer->events.empty());

    h.listener->failures.clear();
    EXPECT_EQ(NS_OK, h.socket->Connect());
  }
}

TEST(SocketConnectProxy, OnlyHttpGetsATunnel) {
  struct Row {
    const char* type;
    bool tunnel;
  };
  const Row rows[] = {{"http", true}, {"HTTP", false}, {"socks", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->server = "xmpp.example.com";
    h.listener->serverPort = 5269;
    nsCOMPtr<FakeProxyInfo> proxy = new FakeProxyInfo(row.type, "proxy.example.net", 3128);
    h.listener->proxyInfo = proxy.get();

    ASSERT_EQ(NS_OK, h.socket->Connect());

    ASSERT_NE(nullptr, h.Transport());
    EXPECT_EQ(static_cast<nsIProxyInfo*>(proxy.get()), h.Transport()->proxy.get());
    ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
    const std::string written = h.TakeWritten();
    if (row.tunnel) {
      EXPECT_EQ("proxy.example.net", h.Transport()->host);
      EXPECT_EQ(3128, h.Transport()->port);
      // The proxy is asked for the server, and its reply is read as such.
      EXPECT_TRUE(written.starts_with("CONNECT xmpp.example.com:5269 HTTP/1.0\r\n")) << written;
      EXPECT_EQ(NS_OK, h.Deliver("HTTP/1.0 200 OK\r\n\r\n"));
      EXPECT_TRUE(h.TakeWritten().starts_with("<?xml"));
    } else {
      EXPECT_EQ("xmpp.example.com", h.Transport()->host);
      EXPECT_EQ(5269, h.Transport()->port);
      EXPECT_TRUE(written.starts_with("<?xml")) << written;
    }
  }
}

// A connection that never came about: the observer hears which server
// (and which proxy) it was, for a person to read, before the error.
TEST(SocketConnectTransport, FailureBeforeTheConnectionNamesTheServer) {
  struct Row {
    const char* server;
    bool throughProxy;
    const char* detail;
  };
  const Row rows[] = {
      {"xmpp.example.com", false, "xmpp.example.com:5269"},
      {"2001:db8::1", false, "[2001:db8::1]:5269"},
      {"xmpp.example.com", true,
       "the HTTP proxy proxy.example.net:3128, on the way to xmpp.example.com:5269"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.detail);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->server = row.server;
    h.listener->serverPort = 5269;
    if (row.throughProxy) {
      h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);
    }
    ASSERT_EQ(NS_OK, h.socket->Connect());
    h.observer->events.clear();

    h.Pump()->Stop(NS_ERROR_CONNECTION_REFUSED);

    const std::string refused = HexCode(NS_ERROR_CONNECTION_REFUSED);
    EXPECT_EQ((std::vector<std::string>{"detail " + refused + " " + row.detail, "error " + refused,
                                        "disconnected " + refused, "state 0"}),
              h.observer->Take());
  }
}

TEST(SocketConnectTransport, SocketTypeFollowsTheListener) {
  struct Row {
    PRBool useSSL;
    PRBool useXmpp10;
    PRBool useTLS;
    std::vector<std::string> types;
    Questions asked;
  };
  // A TLS transport also asks for the domain, which its certificate names.
  const Row rows[] = {
      {PR_TRUE, PR_TRUE, PR_TRUE, {"ssl"}, {"GetProxyInfo", "GetUseSSL", "GetDomain"}},
      {PR_FALSE, PR_FALSE, PR_TRUE, {}, {"GetProxyInfo", "GetUseSSL", "GetUseXmpp10"}},
      {PR_FALSE, PR_TRUE, PR_FALSE, {}, {"GetProxyInfo", "GetUseSSL", "GetUseXmpp10", "GetUseTLS"}},
      {PR_FALSE,
       PR_TRUE,
       PR_TRUE,
       {"starttls"},
       {"GetProxyInfo", "GetUseSSL", "GetUseXmpp10", "GetUseTLS", "GetDomain"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "ssl " << row.useSSL << " xmpp10 " << row.useXmpp10 << " tls " << row.useTLS);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->server = "xmpp.example.com";
    h.listener->serverPort = 5222;
    h.listener->useSSL = row.useSSL;
    h.listener->useXmpp10 = row.useXmpp10;
    h.listener->useTLS = row.useTLS;

    ASSERT_EQ(NS_OK, h.socket->Connect());

    ASSERT_NE(nullptr, h.Transport());
    EXPECT_EQ(row.types, h.Transport()->types);
    // What follows GetServer and GetServerPort.
    EXPECT_EQ(row.asked, AskedFrom(*h.listener, 2));
  }
}

// The certificate must name the account's domain wherever the transport
// connects: a configured host, the target of a lookup, or a proxy.
TEST(SocketConnectTransport, TlsTransportExpectsTheDomainsName) {
  struct Row {
    const char* name;
    const char* server;
    bool useSSL;
    bool throughProxy;
    std::vector<std::string> types;
  };
  const Row rows[] = {
      {"ssl to a configured address", "127.0.0.1", true, false, {"ssl"}},
      {"starttls to a configured host", "xmpp.example.net", false, false, {"starttls"}},
      {"ssl to the lookup's target", "", true, false, {"ssl"}},
      {"ssl through a proxy", "xmpp.example.net", true, true, {"starttls"}},
      {"starttls through a proxy", "xmpp.example.net", false, true, {"starttls"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->domain = "example.org";
    h.listener->server = row.server;
    h.listener->serverPort = 5222;
    h.listener->useSSL = row.useSSL ? PR_TRUE : PR_FALSE;
    h.listener->useTLS = PR_TRUE;
    if (row.throughProxy) h.listener->proxyInfo = new FakeProxyInfo("http", "proxy.example", 3128);
    bool streamsOpenAtTheCall = true;
    h.network.transportService->prepare = [&](FakeTransport& t) {
      t.security->onCall = [&](const std::string&) {
        streamsOpenAtTheCall = h.Transport()->inputOpened || h.Transport()->outputFlags != 99;
      };
    };

    ASSERT_EQ(NS_OK, h.socket->Connect());
    if (!*row.server) {
      nsCOMPtr<FakeDNSRecord> record = new FakeDNSRecord("xmpp9.example.net:5269");
      ASSERT_EQ(NS_OK,
                h.network.dns->lookups[0].listener->OnLookupComplete(nullptr, record, NS_OK));
      EXPECT_EQ("xmpp9.example.net", h.Transport()->host);
    }

    ASSERT_NE(nullptr, h.Transport());
    EXPECT_EQ(row.types, h.Transport()->types);
    EXPECT_EQ((std::vector<std::string>{"example.org"}), h.Transport()->security->serverNames);
    EXPECT_FALSE(streamsOpenAtTheCall);
    EXPECT_EQ(0u, h.Transport()->security->startTlsCalls);
    EXPECT_TRUE(h.Transport()->inputOpened);
  }
}

TEST(SocketConnectTransport, TlsTransportWithoutAControlIsGivenUp) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Open());
  h.listener->server = "xmpp.example.com";
  h.listener->useSSL = PR_TRUE;
  h.network.transportService->prepare = [](FakeTransport& t) { t.security = nullptr; };

  EXPECT_EQ(NS_ERROR_NO_INTERFACE, h.socket->Connect());

  EXPECT_FALSE(h.Transport()->inputOpened);
  EXPECT_TRUE(h.network.pumps.empty());
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());
}

TEST(SocketConnectTransport, StreamsSinkAndPumpAreWiredUp) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Open());
  h.listener->server = "xmpp.example.com";

  ASSERT_EQ(NS_OK, h.socket->Connect());

  FakeTransport* transport = h.Transport();
  ASSERT_NE(nullptr, transport);
  nsCOMPtr<nsIThread> mainThread;
  ASSERT_EQ(NS_OK, NS_GetMainThread(getter_AddRefs(mainThread)));
  EXPECT_EQ(static_cast<nsIEventTarget*>(mainThread.get()), transport->target.get());
  EXPECT_TRUE(transport->inputOpened);
  EXPECT_EQ(nsITransport::OPEN_BLOCKING, transport->outputFlags);

  ASSERT_EQ(1u, h.network.pumps.size());
  FakePump* pump = h.Pump();
  EXPECT_EQ(static_cast<nsIInputStream*>(transport->input.get()), pump->stream.get());
  EXPECT_EQ(-1, pump->streamPos);
  EXPECT_EQ(-1, pump->streamLen);
  EXPECT_TRUE(pump->closeWhenDone);
  // One listener hears both: the connection starts the stream on the
  // transport's output, and the pump's data reaches its parser.
  EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
  PRBool connected = PR_TRUE;
  h.socket->GetConnected(&connected);
  EXPECT_FALSE(connected);
  EXPECT_TRUE(h.observer->events.empty());
  ASSERT_EQ(NS_OK, transport->Report(NS_NET_STATUS_CONNECTED_TO));
  EXPECT_TRUE(h.TakeWritten().starts_with("<?xml"));
  EXPECT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
  EXPECT_EQ(1u, h.observer->Matching("received 1 stream:stream").size());
}

TEST(SocketConnectTransport, ReconnectStartsAfresh) {
  SocketHarness h;
  h.listener->useTLS = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Connected());
  // As far as a finished negotiation takes it.
  for (const char* bytes :
       {"<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "version='1.0'><stream:features><starttls "
        "xmlns='urn:ietf:params:xml:ns:xmpp-tls'/></stream:features>",
        "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>",
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "version='1.0'><stream:features><mechanisms "
        "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism></mechanisms>"
        "</stream:features>",
        "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>",
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "version='1.0'><stream:features><bind "
        "xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>",
        "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>alice@example.com/desk</jid></bind></iq>"}) {
    ASSERT_EQ(NS_OK, h.Deliver(bytes)) << bytes;
  }
  ASSERT_EQ(1u, h.observer->Matching("ready").size());
  nsCOMPtr<FakeTransport> firstTransport = h.Transport();
  nsCOMPtr<FakePump> firstPump = h.Pump();
  nsCOMPtr<nsIParser> firstParser = h.socket->Parser();
  ASSERT_EQ(NS_OK, h.socket->Disconnect());
  h.Pump()->Stop(NS_BASE_STREAM_CLOSED);

  ASSERT_EQ(NS_OK, h.socket->Connect());

  PRBool flag = PR_TRUE;
  h.socket->GetTlsStarted(&flag);
  EXPECT_FALSE(flag);
  h.socket->GetXmpp10Stream(&flag);
  EXPECT_FALSE(flag);
  EXPECT_NE(firstTransport.get(), h.Transport());
  EXPECT_NE(firstPump.get(), h.Pump());
  // The old transport's listener no longer reaches the socket.
  EXPECT_EQ(NS_ERROR_FAILURE, firstTransport->Report(NS_NET_STATUS_CONNECTED_TO));

  ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
  EXPECT_NE(nullptr, h.socket->Parser());
  EXPECT_NE(firstParser.get(), h.socket->Parser());
  EXPECT_TRUE(h.TakeWritten().starts_with("<?xml version=\"1.0\"?><stream:stream"));
  // The negotiation starts over: TLS first again.
  h.observer->Take();
  ASSERT_EQ(NS_OK, h.Deliver("<stream:stream xmlns='jabber:client' "
                             "xmlns:stream='http://etherx.jabber.org/streams' version='1.0'>"
                             "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                             "</stream:features>"));
  EXPECT_EQ("<starttls xmlns=\"urn:ietf:params:xml:ns:xmpp-tls\"/>", h.TakeWritten());
}

// Every step of the transport set-up that can fail, with how to make it fail.
struct SetUpFailure {
  const char* name;
  void (*inject)(SocketHarness&);
  // Which of the transport's streams the socket had opened by then.
  bool inputOpened;
  bool outputOpened;
};

const SetUpFailure kSetUpFailures[] = {
    {"CreateTransport", [](SocketHarness& h) { h.network.transportService->failure = kInjected; },
     false, false},
    {"SetEventSink",
     [](SocketHarness& h) {
       h.network.transportService->prepare = [](FakeTransport& t) {
         t.eventSinkFailure = kInjected;
       };
     },
     false, false},
    {"OpenInputStream",
     [](SocketHarness& h) {
       h.network.transportService->prepare = [](FakeTransport& t) {
         t.openInputFailure = kInjected;
       };
     },
     false, false},
    {"OpenOutputStream",
     [](SocketHarness& h) {
       h.network.transportService->prepare = [](FakeTransport& t) {
         t.openOutputFailure = kInjected;
       };
     },
     true, false},
    {"pump creation", [](SocketHarness& h) { h.network.pumpCreationFailure = kInjected; }, true,
     true},
    {"pump Init", [](SocketHarness& h) { h.network.pumpInitFailure = kInjected; }, true, true},
    {"pump AsyncRead", [](SocketHarness& h) { h.network.pumpReadFailure = kInjected; }, true, true},
    {"GetDomain for the certificate's name",
     [](SocketHarness& h) {
       h.listener->useSSL = PR_TRUE;
       h.listener->failures["GetDomain"] = kInjected;
     },
     false, false},
    {"GetSecurityInfo",
     [](SocketHarness& h) {
       h.listener->useSSL = PR_TRUE;
       h.network.transportService->prepare = [](FakeTransport& t) {
         t.securityInfoFailure = kInjected;
       };
     },
     false, false},
    {"SetExpectedServerName",
     [](SocketHarness& h) {
       h.listener->useSSL = PR_TRUE;
       h.network.transportService->prepare = [](FakeTransport& t) {
         t.security->serverNameFailure = kInjected;
       };
     },
     false, false},
};

void ClearFailures(SocketHarness& h) {
  h.network.transportService->failure = NS_OK;
  h.network.transportService->prepare = nullptr;
  h.network.pumpCreationFailure = NS_OK;
  h.network.pumpInitFailure = NS_OK;
  h.network.pumpReadFailure = NS_OK;
  h.listener->failures.clear();
}

TEST(SocketConnectTransport, SetUpFailureLeavesTheSocketIdle) {
  for (const SetUpFailure& failure : kSetUpFailures) {
    SCOPED_TRACE(failure.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    h.listener->server = "xmpp.example.com";
    failure.inject(h);

    EXPECT_EQ(kInjected, h.socket->Connect());

    if (FakeTransport* transport = h.Transport()) {
      EXPECT_EQ(failure.inputOpened, transport->input->closed);
      EXPECT_EQ(failure.outputOpened, transport->output->closed);
      EXPECT_EQ("", transport->output->written);
      // The abandoned transport may still report; the socket no longer
      // listens to it.
      if (transport->sink) {
        EXPECT_EQ(NS_ERROR_FAILURE, transport->Report(NS_NET_STATUS_CONNECTED_TO));
        PRBool connected = PR_TRUE;
        h.socket->GetConnected(&connected);
        EXPECT_FALSE(connected);
      }
    }
    EXPECT_TRUE(h.observer->events.empty());
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());

    ClearFailures(h);
    ASSERT_EQ(NS_OK, h.socket->Connect());
    ASSERT_EQ(NS_OK, h.Transport()->Report(NS_NET_STATUS_CONNECTED_TO));
    EXPECT_TRUE(h.TakeWritten().starts_with("<?xml"));
  }
}

TEST(SocketConnectTransport, SetUpFailureAfterALookupIsReportedAndEndsClosed) {
  for (const SetUpFailure& failure : kSetUpFailures) {
    SCOPED_TRACE(failure.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    ASSERT_EQ(1u, h.network.dns->lookups.size());
    failure.inject(h);
    nsCOMPtr<FakeDNSRecord> record = new FakeDNSRecord("xmpp.example.net:5222");

    EXPECT_EQ(kInjected,
              h.network.dns->lookups[0].listener->OnLookupComplete(nullptr, record, NS_OK));

    EXPECT_EQ((std::vector<std::string>{"error " + HexCode(kInjected), "state 0"}),
              h.observer->Take());
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());

    ClearFailures(h);
    EXPECT_EQ(NS_OK, h.socket->Connect());
    EXPECT_EQ(2u, h.network.dns->lookups.size());
  }
}

}  // namespace
