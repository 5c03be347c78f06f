// Calls a host makes at the wrong time: before the session is ready, with
// a request id already waiting, after Run gave up on a session, or by
// letting go of the client while its socket lives on elsewhere.
#include "ClientFixture.h"
#include "nsIThread.h"

namespace {

using namespace imclient;

constexpr char kServerHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='example.com' id='s1' version='1.0'>";
constexpr char kPlainOffered[] =
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";

Element Ping() { return Element::Create("ping", "urn:xmpp:ping"); }

class ClientOrder : public ClientFixture {};

// Until the session is ready the stream belongs to the negotiation: a
// stanza written then reaches the server before TLS and before the login.
TEST_F(ClientOrder, NothingIsSentBeforeTheSessionIsReady) {
  ASSERT_EQ(NS_OK, client.Connect());
  ASSERT_EQ(NS_OK, network.LastTransport()->Report(NS_NET_STATUS_CONNECTED_TO));
  Written();
  EXPECT_EQ(IM_ERROR_NOT_CONNECTED, client.Send(Message(Contact(), "the secret")));
  EXPECT_EQ(IM_ERROR_NOT_CONNECTED, client.SendIq(Iq(IqType::kGet, {}, Ping()), {}));
  EXPECT_EQ(IM_ERROR_NOT_CONNECTED, client.GetRoster().Request());
  Deliver(std::string(kServerHeader) + kPlainOffered);
  EXPECT_EQ(std::string::npos, Written().find("the secret"));
}

// The socket reports STATUS_READY just before OnReady: a host that sends
// on hearing the state is on a ready session already.
TEST_F(ClientOrder, SendOnTheReadyStateIsTaken) {
  nsresult sent = NS_ERROR_FAILURE;
  client.OnState([&](uint32_t aState) {
    if (aState == imIXmppSocketObserver::STATUS_READY) {
      sent = client.Send(Message(Contact(), "at once"));
    }
  });
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_EQ(NS_OK, sent);
}

struct RefusedRequestCase {
  const char* name;
  // Builds the request; the client has one iq with the id "taken" waiting.
  std::function<Element()> request;
};

void PrintTo(const RefusedRequestCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class ClientRefusedRequest : public ClientOrder,
                             public ::testing::WithParamInterface<RefusedRequestCase> {};

// SendIq promises each handler one call: a request it cannot keep that
// promise for is refused and not sent, and the one already waiting still
// hears its reply.
TEST_P(ClientRefusedRequest, IsNotSentAndLeavesTheWaitingOne) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  std::vector<std::string> first;
  ASSERT_EQ(NS_OK, client.SendIq(Iq(IqType::kGet, "taken", Ping()), [&](const Element& aReply) {
    first.push_back(aReply ? aReply.Attribute("type") : "end");
  }));
  Written();
  int second = 0;
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            client.SendIq(GetParam().request(), [&](const Element&) { ++second; }));
  EXPECT_EQ("", Written());
  Deliver("<iq id='taken' type='result'/>");
  Stop(NS_ERROR_NET_RESET);
  EXPECT_EQ(std::vector<std::string>{"result"}, first);
  EXPECT_EQ(0, second);
}

INSTANTIATE_TEST_SUITE_P(
    , ClientRefusedRequest,
    ::testing::Values(RefusedRequestCase{"IdInUse",
                                         [] { return Iq(IqType::kGet, "taken", Ping()); }},
                      RefusedRequestCase{"IdInUseToAContact",
                                         [] {
                                           return Iq(IqType::kSet, "taken",
                                                     Contact("bob@example.com/x"), Ping());
                                         }},
                      // Neither is a request that a reply answers.
                      RefusedRequestCase{"Result", [] { return Iq(IqType::kResult, "r1"); }},
                      RefusedRequestCase{"NotAnIq", [] { return Message(Contact(), "hi"); }}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST_F(ClientOrder, ChosenIdsSkipTheHostsOwn) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  std::vector<std::string> replies;
  ASSERT_EQ(NS_OK, client.SendIq(Iq(IqType::kGet, "imc-1", Ping()), [&](const Element& aReply) {
    replies.push_back("host " + aReply.Attribute("type"));
  }));
  ASSERT_EQ(NS_OK, client.SendIq(Iq(IqType::kGet, {}, Ping()), [&](const Element& aReply) {
    replies.push_back("chosen " + aReply.Attribute("type"));
  }));
  const std::string sent = Written();
  const size_t hostsId = sent.find("id=\"imc-1\"");
  EXPECT_EQ(std::string::npos, sent.find("id=\"imc-1\"", hostsId + 1)) << sent;
  Deliver("<iq id='imc-1' type='result'/>");
  Deliver("<iq id='imc-2' type='result'/>");
  EXPECT_EQ((std::vector<std::string>{"host result", "chosen result"}), replies);
}

// A host that wants no limit gives Run the longest time there is; the
// session then runs until it ends.
TEST_F(ClientOrder, RunForTheLongestTimeWaitsForTheEnd) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  nsCOMPtr<nsIThread> main;
  ASSERT_EQ(NS_OK, NS_GetMainThread(getter_AddRefs(main)));
  ASSERT_EQ(NS_OK,
            main->Dispatch(NS_NewRunnableFunction([this] { Stop(NS_BASE_STREAM_CLOSED); }), 0));
  const SessionEnd end = client.Run(std::chrono::milliseconds::max());
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, end.code) << end.text;
  EXPECT_EQ("", Written());
}

// Run gave up on a session whose server lookup never answered within its
// wait; the lookup answering later must not open a session nobody sees,
// and the client must be able to start the next one.
TEST_F(ClientOrder, RunThatGaveUpDuringTheLookupLeavesNoSessionBehind) {
  settings->SetServer("");
  EXPECT_EQ(NS_ERROR_NET_TIMEOUT, client.Run(std::chrono::milliseconds(10)).code);
  ASSERT_EQ(2u, network.dns->lookups.size());
  nsCOMPtr<FakeDNSRecord> record = new FakeDNSRecord("xmpp.example.com:5222");
  network.dns->lookups[0].listener->OnLookupComplete(nullptr, record, NS_OK);
  network.dns->lookups[1].listener->OnLookupComplete(nullptr, nullptr, NS_ERROR_UNKNOWN_HOST);
  FakeTransport* transport = network.LastTransport();
  ASSERT_NE(nullptr, transport);
  transport->Report(NS_NET_STATUS_RESOLVING_HOST);
  transport->Report(NS_NET_STATUS_CONNECTED_TO);
  EXPECT_TRUE(transport->output->closed);
  EXPECT_EQ(std::string::npos, transport->output->written.find("<stream:stream"))
      << transport->output->written;
  Stop(NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(1u, ends.size());
  EXPECT_EQ(NS_OK, client.Connect());
}

// The socket is the host's to hold (for its security callbacks); when the
// client that ran it goes, so does the session, and the password is not
// sent on for nobody.
TEST_F(ClientOrder, LettingGoOfTheClientEndsTheSessionOfAHeldSocket) {
  nsCOMPtr<imIXmppSocket> held;
  {
    Client other(settings);
    ASSERT_EQ(NS_OK, other.Connect());
    ASSERT_EQ(NS_OK, network.LastTransport()->Report(NS_NET_STATUS_CONNECTED_TO));
    held = other.Socket();
  }
  EXPECT_TRUE(network.LastTransport()->output->closed);
  Written();
  Deliver(std::string(kServerHeader) + kPlainOffered);
  EXPECT_EQ(std::string::npos, Written().find("<auth")) << "the login went on";
}

}  // namespace
