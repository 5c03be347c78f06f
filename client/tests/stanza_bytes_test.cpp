// The builders' stanzas exactly as the socket puts them on the wire, inside
// the stream whose default namespace is jabber:client.
#include <functional>

#include "ClientFixture.h"

namespace {

using namespace imclient;

struct BytesCase {
  const char* name;
  std::function<Element()> build;
  std::string expected;
};

void PrintTo(const BytesCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

Element VersionQuery() { return Element::Create("query", "jabber:iq:version"); }

// A request as it arrives from a contact, for the answers to refer to.
Element Request(std::string_view aFrom) {
  Element request = Iq(IqType::kGet, "q1", VersionQuery());
  if (!aFrom.empty()) request.SetAttribute("from", aFrom);
  return request;
}

class StanzaBytes : public ClientFixture, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(StanzaBytes, AreWrittenExactly) {
  ASSERT_NO_FATAL_FAILURE(LogIn());
  const Element stanza = GetParam().build();
  ASSERT_TRUE(stanza);
  EXPECT_EQ(NS_OK, client.Send(stanza));
  EXPECT_EQ(GetParam().expected, Written());
}

INSTANTIATE_TEST_SUITE_P(
    , StanzaBytes,
    ::testing::Values(
        BytesCase{"ChatMessage", [] { return Message(Contact(), "Hi & <bye>"); },
                  "<message to=\"bob@example.com\" type=\"chat\"><body>Hi &amp; &lt;bye&gt;</body>"
                  "</message>"},
        BytesCase{"HeadlineToFullJidNonAscii",
                  [] {
                    return Message(Contact("Bob@Example.com/Ph\u00f6ne"), "\u00e9t\u00e9",
                                   MessageType::kHeadline);
                  },
                  "<message to=\"bob@example.com/Ph\xC3\xB6ne\" type=\"headline\"><body>"
                  "\xC3\xA9t\xC3\xA9</body></message>"},
        BytesCase{"MessageWithoutBody", [] { return Message(Contact(), "", MessageType::kNormal); },
                  "<message to=\"bob@example.com\" type=\"normal\"/>"},
        BytesCase{"AvailablePresence", [] { return Presence(); }, "<presence/>"},
        BytesCase{"UnavailablePresence", [] { return Presence(PresenceType::kUnavailable); },
                  "<presence type=\"unavailable\"/>"},
        BytesCase{"ShowStatusPriority", [] { return Presence(Show::kAway, "lunch", -5); },
                  "<presence><show>away</show><status>lunch</status><priority>-5</priority>"
                  "</presence>"},
        BytesCase{"OnlineHasNoShow", [] { return Presence(Show::kOnline, "here"); },
                  "<presence><status>here</status></presence>"},
        BytesCase{"SubscriptionRequest",
                  [] { return Presence(Contact(), PresenceType::kSubscribe); },
                  "<presence to=\"bob@example.com\" type=\"subscribe\"/>"},
        BytesCase{"IqGetWithPayload",
                  [] { return Iq(IqType::kGet, "v1", Contact("example.com"), VersionQuery()); },
                  "<iq to=\"example.com\" type=\"get\" id=\"v1\">"
                  "<query xmlns=\"jabber:iq:version\"/></iq>"},
        BytesCase{"IqSetWithoutAddress",
                  [] {
                    Element query = Element::Create("query", "jabber:iq:private");
                    query.AddChild("note", "urn:example:notes").AddText("a");
                    return Iq(IqType::kSet, "p1", query);
                  },
                  "<iq type=\"set\" id=\"p1\"><query xmlns=\"jabber:iq:private\">"
                  "<note xmlns=\"urn:example:notes\">a</note></query></iq>"},
        BytesCase{"ResultToTheSender", [] { return IqResult(Request("bob@example.com/x")); },
                  "<iq to=\"bob@example.com/x\" type=\"result\" id=\"q1\"/>"},
        BytesCase{"ResultToTheServer", [] { return IqResult(Request("")); },
                  "<iq type=\"result\" id=\"q1\"/>"},
        BytesCase{"ErrorWithConditionAndText",
                  [] {
                    return IqError(Request("bob@example.com/x"),
                                   {"cancel", "item-not-found", "no such item"});
                  },
                  "<iq to=\"bob@example.com/x\" type=\"error\" id=\"q1\"><error type=\"cancel\">"
                  "<item-not-found xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"
                  "<text xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\">no such item</text>"
                  "</error></iq>"}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST(StanzaErrors, AreDecoded) {
  const Element error =
      IqError(Request("bob@example.com"), {"wait", "resource-constraint", "try later"});
  EXPECT_EQ((StanzaError{"wait", "resource-constraint", "try later"}), StanzaError::Of(error));
  EXPECT_FALSE(StanzaError::Of(Request("bob@example.com")));
  // An error that names no condition of the stanzas' namespace.
  Element bare = Iq(IqType::kError, "e1");
  bare.AddChild("error").SetAttribute("type", "cancel");
  EXPECT_EQ((StanzaError{"cancel", "undefined-condition", ""}), StanzaError::Of(bare));
}

}  // namespace
