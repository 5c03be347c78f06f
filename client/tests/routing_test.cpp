// Stanzas that arrive reach the handler of their kind; iq requests nobody
// handles are answered for the host; replies reach the request that waits
// for them, and only from the entity it was sent to.
#include "ClientFixture.h"

namespace {

using namespace imclient;

class ClientRouting : public ClientFixture {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogIn()); }
};

TEST_F(ClientRouting, MessagesAndPresencesReachTheirHandlers) {
  std::vector<std::string> seen;
  client.OnMessage([&](const Element& aMessage) {
    seen.push_back("message " + aMessage.Attribute("from") + " " + aMessage.ChildText("body"));
  });
  client.OnPresence([&](const Element& aPresence) {
    seen.push_back("presence " + aPresence.Attribute("from") + " " +
                   aPresence.ChildText("show", kClientNamespace));
  });
  Deliver("<message from='bob@example.com/x' type='chat'><body>hi \xC3\xA9</body></message>");
  Deliver("<presence from='bob@example.com/x'><show>dnd</show></presence>");
  // Not a stanza of this stream.
  Deliver("<message xmlns='urn:example:other'><body>no</body></message>");
  EXPECT_EQ((std::vector<std::string>{"message bob@example.com/x hi \xC3\xA9",
                                      "presence bob@example.com/x dnd"}),
            seen);
  EXPECT_EQ("", Written());
}

struct RequestCase {
  const char* name;
  std::string request;
  std::string answer;
};

void PrintTo(const RequestCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class ClientUnhandledRequest : public ClientRouting,
                               public ::testing::WithParamInterface<RequestCase> {};

TEST_P(ClientUnhandledRequest, IsAnsweredForTheHost) {
  Deliver(GetParam().request);
  EXPECT_EQ(GetParam().answer, Written());
}

INSTANTIATE_TEST_SUITE_P(
    , ClientUnhandledRequest,
    ::testing::Values(
        RequestCase{"UnknownNamespace",
                    "<iq from='bob@example.com/x' id='v1' type='get'>"
                    "<query xmlns='jabber:iq:version'/></iq>",
                    "<iq to=\"bob@example.com/x\" type=\"error\" id=\"v1\"><error type=\"cancel\">"
                    "<service-unavailable xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"
                    "</error></iq>"},
        RequestCase{"NoPayload", "<iq id='e1' type='set'/>",
                    "<iq type=\"error\" id=\"e1\"><error type=\"modify\">"
                    "<bad-request xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>"},
        RequestCase{"TwoPayloads",
                    "<iq id='e2' type='get'><a xmlns='urn:a'/><b xmlns='urn:b'/></iq>",
                    "<iq type=\"error\" id=\"e2\"><error type=\"modify\">"
                    "<bad-request xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>"},
        // Answers are never answered.
        RequestCase{"UnexpectedResult", "<iq id='r1' type='result'/>", ""},
        RequestCase{"UnexpectedError",
                    "<iq id='r2' type='error'><error type='cancel'><item-not-found "
                    "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>",
                    ""},
        RequestCase{"UnknownType", "<iq id='r3' type='other'><a xmlns='urn:a'/></iq>", ""}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST_F(ClientRouting, HandlerAnswersItsNamespace) {
  client.OnIq("jabber:iq:version", [&](const Element& aRequest) {
    Element query = Element::Create("query", "jabber:iq:version");
    query.AddChild("name").AddText("imclient");
    client.Send(IqResult(aRequest, query));
  });
  Deliver(
      "<iq from='bob@example.com/x' id='v1' type='get'><query xmlns='jabber:iq:version'/></iq>");
  EXPECT_EQ(
      "<iq to=\"bob@example.com/x\" type=\"result\" id=\"v1\"><query xmlns=\"jabber:iq:version\">"
      "<name>imclient</name></query></iq>",
      Written());
  client.OnIq("jabber:iq:version", {});
  Deliver("<iq id='v2' type='get'><query xmlns='jabber:iq:version'/></iq>");
  EXPECT_NE(std::string::npos, Written().find("service-unavailable"));
}

struct ReplyCase {
  const char* name;
  // Where the request goes; empty: the account's server.
  std::string to;
  std::string from;
  bool taken;
};

void PrintTo(const ReplyCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class ClientReply : public ClientRouting, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ClientReply, IsTakenOnlyFromTheAddressee) {
  const ReplyCase& row = GetParam();
  const Element ping = Element::Create("ping", "urn:xmpp:ping");
  std::vector<std::string> replies;
  const auto onReply = [&](const Element& aReply) { replies.push_back(aReply.Attribute("type")); };
  ASSERT_EQ(NS_OK, client.SendIq(row.to.empty() ? Iq(IqType::kGet, {}, ping)
                                                : Iq(IqType::kGet, {}, Contact(row.to), ping),
                                 onReply));
  const std::string sent = Written();
  EXPECT_NE(std::string::npos, sent.find(" id=\"imc-1\"")) << sent;
  const std::string from = row.from.empty() ? "" : " from='" + row.from + "'";
  Deliver("<iq" + from + " id='imc-1' type='result'/>");
  EXPECT_EQ(row.taken ? std::vector<std::string>{"result"} : std::vector<std::string>{}, replies);
  // A second reply to the same request is not taken again.
  Deliver("<iq" + from + " id='imc-1' type='result'/>");
  EXPECT_LE(replies.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    , ClientReply,
    ::testing::Values(ReplyCase{"ServerWithoutFrom", "", "", true},
                      ReplyCase{"ServerFromDomain", "", "example.com", true},
                      ReplyCase{"ServerFromBareAccount", "", "alice@example.com", true},
                      ReplyCase{"ServerFromBoundJid", "", "alice@example.com/desk", true},
                      ReplyCase{"ServerSpoofedByContact", "", "mallory@example.com", false},
                      ReplyCase{"ContactItself", "bob@example.com/x", "Bob@example.com/x", true},
                      ReplyCase{"ContactWithoutFrom", "bob@example.com/x", "", false},
                      ReplyCase{"ContactOtherResource", "bob@example.com/x", "bob@example.com/y",
                                false},
                      ReplyCase{"ContactMalformedFrom", "bob@example.com/x", "@bad", false}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST_F(ClientRouting, ErrorReplyCarriesItsError) {
  std::optional<StanzaError> error;
  ASSERT_EQ(NS_OK, client.SendIq(Iq(IqType::kGet, "own-id", Contact("example.com"),
                                    Element::Create("query", "jabber:iq:version")),
                                 [&](const Element& aReply) { error = StanzaError::Of(aReply); }));
  Deliver(
      "<iq from='example.com' id='own-id' type='error'><error type='cancel'>"
      "<feature-not-implemented xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
      "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>not here</text></error></iq>");
  EXPECT_EQ((StanzaError{"cancel", "feature-not-implemented", "not here"}), error);
}

TEST_F(ClientRouting, BoundJidAndTrace) {
  EXPECT_EQ(Contact("alice@example.com/desk"), client.BoundJid());
  std::vector<std::string> trace;
  client.OnElement([&](const Element& aElement, uint16_t aKind, bool aReceived) {
    trace.push_back((aReceived ? "<<< " : ">>> ") + aElement.Name() + " " + std::to_string(aKind));
  });
  client.Send(Presence());
  Deliver("<presence from='bob@example.com/x'/>");
  EXPECT_EQ((std::vector<std::string>{">>> presence 3", "<<< presence 3"}), trace);
}

// An anonymous login has no address of its own until the server binds one:
// that address, not the one in the settings, is the session's, and the
// server answers and pushes the roster from its bare form.
class ClientAnonymous : public ClientFixture {
 protected:
  void SetUp() override {
    settings->SetAnonymous(true);
    const std::string header =
        "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
        "from='example.com' id='s1' version='1.0'>";
    ASSERT_EQ(NS_OK, client.Connect());
    ASSERT_EQ(NS_OK, network.LastTransport()->Report(NS_NET_STATUS_CONNECTED_TO));
    Deliver(header +
            "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
            "<mechanism>ANONYMOUS</mechanism></mechanisms></stream:features>");
    Deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
    Deliver(header +
            "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
    Deliver(
        "<iq id='bind_1' type='result'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
        "<jid>x7f3@example.com/r1</jid></bind></iq>");
    ASSERT_TRUE(client.IsReady());
    Written();
  }
};

TEST_F(ClientAnonymous, TheSessionsAddressIsTheBoundOne) {
  EXPECT_EQ("x7f3@example.com/r1", client.BoundJid().ToString());
  std::vector<std::string> replies;
  ASSERT_EQ(NS_OK, client.SendIq(Iq(IqType::kGet, {}, Element::Create("vCard", "vcard-temp")),
                                 [&](const Element& aReply) {
                                   replies.push_back(aReply ? aReply.Attribute("type") : "end");
                                 }));
  Written();
  Deliver("<iq from='x7f3@example.com' id='imc-1' type='result'/>");
  EXPECT_EQ(std::vector<std::string>{"result"}, replies);
  Deliver(
      "<iq from='x7f3@example.com' id='p1' type='set'><query xmlns='jabber:iq:roster'>"
      "<item jid='bob@example.com'/></query></iq>");
  EXPECT_EQ("<iq to=\"x7f3@example.com\" type=\"result\" id=\"p1\"/>", Written());
}

}  // namespace
