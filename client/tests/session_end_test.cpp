// One code for the session's end, whatever order the socket reports its
// causes in, and the whole road from the socket's events to OnEnd.
#include <functional>

#include "ClientFixture.h"
#include "SessionOutcome.h"
#include "imErrorNames.h"

namespace {

using imclient::SessionEnd;
using imclient::detail::SessionOutcome;

struct OutcomeCase {
  const char* name;
  std::function<void(SessionOutcome&)> events;
  nsresult expected;
};

void PrintTo(const OutcomeCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class SessionOutcomeEnd : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(SessionOutcomeEnd, NamesTheCause) {
  SessionOutcome outcome;
  GetParam().events(outcome);
  const SessionEnd end = outcome.End();
  EXPECT_EQ(GetParam().expected, end.code) << end.text;
  EXPECT_EQ(IM_DescribeResult(GetParam().expected), end.text);
}

INSTANTIATE_TEST_SUITE_P(
    , SessionOutcomeEnd,
    ::testing::Values(
        OutcomeCase{"OwnerLoggedOut",
                    [](SessionOutcome& o) {
                      o.OwnerAsked();
                      o.Disconnected(NS_BASE_STREAM_CLOSED);
                    },
                    NS_OK},
        OutcomeCase{"ServerClosedTheConnection", [](SessionOutcome& o) { o.Disconnected(NS_OK); },
                    NS_BASE_STREAM_CLOSED},
        OutcomeCase{"ServerEndedTheStream",
                    [](SessionOutcome& o) { o.Disconnected(NS_BASE_STREAM_CLOSED); },
                    NS_BASE_STREAM_CLOSED},
        OutcomeCase{"RefusedWithoutError",
                    [](SessionOutcome& o) { o.Disconnected(NS_ERROR_CONNECTION_REFUSED); },
                    NS_ERROR_CONNECTION_REFUSED},
        OutcomeCase{"ErrorBeforeTheClose",
                    [](SessionOutcome& o) {
                      o.Error(IM_ERROR_AUTH_FAILED);
                      o.Disconnected(NS_BASE_STREAM_CLOSED);
                    },
                    IM_ERROR_AUTH_FAILED},
        OutcomeCase{"ErrorAfterTheTransportStatus",
                    [](SessionOutcome& o) {
                      o.Disconnected(NS_ERROR_TLS_CERT_UNTRUSTED);
                      o.Error(NS_ERROR_TLS_CERT_UNTRUSTED);
                    },
                    NS_ERROR_TLS_CERT_UNTRUSTED},
        OutcomeCase{"FirstErrorIsTheCause",
                    [](SessionOutcome& o) {
                      o.Error(IM_ERROR_UNEXPECTED_ELEMENT);
                      o.Error(NS_ERROR_NET_RESET);
                      o.Disconnected(NS_ERROR_NET_RESET);
                    },
                    IM_ERROR_UNEXPECTED_ELEMENT},
        OutcomeCase{"ErrorThenOwnerAsked",
                    [](SessionOutcome& o) {
                      o.Error(IM_ERROR_SESSION_SETUP_FAILED);
                      o.OwnerAsked();
                      o.Disconnected(NS_BASE_STREAM_CLOSED);
                    },
                    IM_ERROR_SESSION_SETUP_FAILED},
        OutcomeCase{"LostWhileLoggingOut",
                    [](SessionOutcome& o) {
                      o.OwnerAsked();
                      o.Disconnected(NS_ERROR_NET_RESET);
                    },
                    NS_ERROR_NET_RESET},
        OutcomeCase{"TimedOut",
                    [](SessionOutcome& o) {
                      o.TimedOut();
                      o.OwnerAsked();
                      o.Disconnected(NS_BASE_STREAM_CLOSED);
                    },
                    NS_ERROR_NET_TIMEOUT},
        OutcomeCase{"ResetForTheNextSession",
                    [](SessionOutcome& o) {
                      o.Error(IM_ERROR_AUTH_FAILED);
                      o.Reset();
                      o.OwnerAsked();
                    },
                    NS_OK}),
    [](const auto& aInfo) { return aInfo.param.name; });

class ClientEnd : public ClientFixture {};

TEST_F(ClientEnd, OwnerDisconnectsOnce) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  EXPECT_EQ(NS_OK, client.Disconnect());
  EXPECT_EQ("</stream:stream>", Written());
  EXPECT_EQ(NS_OK, client.Disconnect());
  EXPECT_TRUE(ends.empty());
  Stop(NS_BASE_STREAM_CLOSED);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(NS_OK, ends[0].code);
  EXPECT_FALSE(client.IsReady());
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, client.Disconnect());
  // The socket can carry the next session.
  EXPECT_NO_FATAL_FAILURE(LogIn());
}

TEST_F(ClientEnd, StreamErrorIsDecoded) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  Deliver(
      "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
      "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced by new connection</text>"
      "</stream:error>");
  Stop(NS_BASE_STREAM_CLOSED);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, ends[0].code);
  EXPECT_EQ((imclient::StreamError{"conflict", "Replaced by new connection"}), ends[0].streamError);
}

TEST_F(ClientEnd, TheSocketsWordsAboutAFailureComeWithIt) {
  settings->SetMechanisms("SCRAM-SHA-1");
  ASSERT_EQ(NS_OK, client.Connect());
  ASSERT_EQ(NS_OK, network.LastTransport()->Report(NS_NET_STATUS_CONNECTED_TO));
  Deliver(
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
      "from='example.com' id='s1' version='1.0'><stream:features>"
      "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>SCRAM-SHA-1</mechanism>"
      "</mechanisms></stream:features>");
  // "r=not-the-clients,s=c2FsdA==,i=4096": a nonce that does not extend
  // the client's.
  Deliver(
      "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
      "cj1ub3QtdGhlLWNsaWVudHMscz1jMkZzZEE9PSxpPTQwOTY=</challenge>");
  Stop(NS_BASE_STREAM_CLOSED);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(IM_ERROR_AUTH_FAILED, ends[0].code);
  EXPECT_NE(std::string::npos, ends[0].detail.find("nonce")) << ends[0].detail;
}

TEST_F(ClientEnd, TransportFailureBeforeTheStream) {
  ASSERT_EQ(NS_OK, client.Connect());
  EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, client.Connect());
  Stop(NS_ERROR_CONNECTION_REFUSED);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(NS_ERROR_CONNECTION_REFUSED, ends[0].code);
  EXPECT_EQ("xmpp.example.com:5222", ends[0].detail);
  EXPECT_EQ(
      "NS_ERROR_CONNECTION_REFUSED (0x804b000d): nothing accepts connections at that address "
      "and port",
      ends[0].text);
}

TEST_F(ClientEnd, DisconnectDuringTheLookupClosesTheTransportItGives) {
  settings->SetServer("");
  ASSERT_EQ(NS_OK, client.Connect());
  // The client layer asks for direct TLS: "xmpp-client" and "xmpps-client".
  ASSERT_EQ(2u, network.dns->lookups.size());
  EXPECT_EQ(NS_OK, client.Disconnect());
  nsCOMPtr<FakeDNSRecord> record = new FakeDNSRecord("xmpp.example.com:5222");
  network.dns->lookups[0].listener->OnLookupComplete(nullptr, record, NS_OK);
  network.dns->lookups[1].listener->OnLookupComplete(nullptr, nullptr, NS_ERROR_UNKNOWN_HOST);
  ASSERT_NE(nullptr, network.LastTransport());
  network.LastTransport()->Report(NS_NET_STATUS_RESOLVING_HOST);
  EXPECT_TRUE(network.LastTransport()->output->closed);
  Stop(NS_BASE_STREAM_CLOSED);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(NS_OK, ends[0].code);
}

TEST_F(ClientEnd, PendingRepliesHearOfTheEnd) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  std::vector<bool> replies;
  ASSERT_EQ(NS_OK, client.SendIq(imclient::Iq(imclient::IqType::kGet, {},
                                              imclient::Element::Create("ping", "urn:xmpp:ping")),
                                 [&](const imclient::Element& aReply) {
                                   replies.push_back(static_cast<bool>(aReply));
                                   EXPECT_TRUE(ends.empty());
                                 }));
  Stop(NS_ERROR_NET_RESET);
  EXPECT_EQ(std::vector<bool>{false}, replies);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(NS_ERROR_NET_RESET, ends[0].code);
}

// A handler that hears of the end and starts the next session must not
// change what the ended one reports.
TEST_F(ClientEnd, ConnectFromAPendingReplyKeepsTheEndsCause) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  nsresult again = NS_ERROR_FAILURE;
  ASSERT_EQ(NS_OK, client.SendIq(imclient::Iq(imclient::IqType::kGet, {},
                                              imclient::Element::Create("ping", "urn:xmpp:ping")),
                                 [&](const imclient::Element& aReply) {
                                   if (!aReply) again = client.Connect();
                                 }));
  Stop(NS_ERROR_NET_RESET);
  EXPECT_EQ(NS_OK, again);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(NS_ERROR_NET_RESET, ends[0].code) << ends[0].text;
}

struct LateDisconnectCase {
  const char* name;
  // The state whose report the host answers with Disconnect.
  uint32_t state;
};

void PrintTo(const LateDisconnectCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class ClientLateDisconnect : public ClientEnd,
                             public ::testing::WithParamInterface<LateDisconnectCase> {};

// The server ended the stream; a Disconnect that comes after is not the
// owner ending the session, and the end is no success.
TEST_P(ClientLateDisconnect, AfterTheServersEndIsNoSuccess) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  client.OnState([&](uint32_t aState) {
    if (aState == GetParam().state) client.Disconnect();
  });
  Deliver("</stream:stream>");
  Stop(NS_BASE_STREAM_CLOSED);
  ASSERT_EQ(1u, ends.size());
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, ends[0].code) << ends[0].text;
}

INSTANTIATE_TEST_SUITE_P(
    , ClientLateDisconnect,
    ::testing::Values(LateDisconnectCase{"OnDisconnected",
                                         imIXmppSocketObserver::STATUS_DISCONNECTED},
                      LateDisconnectCase{"OnClosed", imIXmppSocketObserver::STATUS_CLOSED}),
    [](const auto& aInfo) { return aInfo.param.name; });

// A session the server ended with a stream error reports the error's code,
// even when the host, hearing of the error first, asked for the end too.
TEST_F(ClientEnd, StreamErrorIsNoSuccessWhenTheOwnerCloses) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  client.OnElement([&](const imclient::Element& aElement, uint16_t, bool aReceived) {
    if (aReceived && aElement.Name() == "error") client.Disconnect();
  });
  Deliver(
      "<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
      "</stream:error></stream:stream>");
  Stop(NS_BASE_STREAM_CLOSED);
  ASSERT_EQ(1u, ends.size());
  ASSERT_TRUE(ends[0].streamError);
  EXPECT_EQ("system-shutdown", ends[0].streamError->condition);
  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, ends[0].code) << ends[0].text;
}

TEST_F(ClientEnd, ConnectWithoutTheModule) {
  nsComponentOverride unregistered(IM_XMPPSOCKET_CONTRACTID,
                                   static_cast<nsFactoryConstructor>(nullptr));
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, client.Connect());
  const SessionEnd end = client.Run(std::chrono::seconds(1));
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, end.code);
  EXPECT_TRUE(ends.empty());
}

}  // namespace
