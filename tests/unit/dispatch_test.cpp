// The dispatcher: every element event shown to the observer first, then the
// stream start decision, the routing of top-level elements and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ElementFactory.h"
#include "SocketHarness.h"

namespace {

constexpr char16_t kStreams[] = u"http://etherx.jabber.org/streams";
// Rows name a pending step by pointing at this array or at kSasl, and the tests compare the
// pointers, not the text. Another literal with the same characters would not match.
constexpr char16_t kTls[] = u"urn:ietf:params:xml:ns:xmpp-tls";
constexpr char16_t kSasl[] = u"urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char16_t kClient[] = u"jabber:client";

// Hands elements built by the test straight to DispatchElement, with no parser in between, so
// kinds and orders that no parser would produce can be tried as well.
class DispatchTest : public ::testing::Test {
 protected:
  // Connecting comes first because the elements are made by the socket's document. A fatal failure
  // here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(NS_OK, h.Connected()); }

  // Makes the element in the socket's own document, as the tests later append to it and hand it to
  // that same socket.
  nsCOMPtr<nsIDOMElement> Element(std::u16string_view aNamespaceURI, std::u16string_view aName,
                                  AttributeList aAttributes = {}) {
    return NewElement(h.socket->Document(), aNamespaceURI, aName, aAttributes);
  }
  nsCOMPtr<nsIDOMElement> Root(AttributeList aAttributes) {
    return Element(kStreams, u"stream:stream", aAttributes);
  }
  // Dispatches and checks that the observer heard of the event before
  // anything else happened: before any other observer call and before the
  // listener was asked anything.
  nsresult Dispatch(nsIDOMElement* aElement, uint16_t aKind) {
    // Empties both records, so that the checks below see this one event and nothing from the steps
    // before it.
    h.observer->Take();
    h.observer->received.clear();
    const size_t askedBefore = h.listener->asked.size();
    // Stays empty if the observer is never told of the element. An empty optional equals no count,
    // so the comparison below then fails instead of passing by chance.
    std::optional<size_t> askedWhenReceived;
    // Notes how many questions the listener had been asked at the first "received" event. Had the
    // socket asked even one before that, the count would be higher than askedBefore.
    h.observer->onEvent = [&](const std::string& aEvent) {
      if (aEvent.starts_with("received ") && !askedWhenReceived) {
        askedWhenReceived = h.listener->asked.size();
      }
    };
    const nsresult rv = h.socket->DispatchElement(aElement, aKind);
    // The handler refers to local variables of this call, so it must be gone before the call
    // returns.
    h.observer->onEvent = nullptr;
    EXPECT_EQ(askedBefore, askedWhenReceived);
    EXPECT_FALSE(h.observer->events.empty());
    // EXPECT_FALSE lets the test go on, and front() on an empty vector is undefined, hence the
    // second check.
    if (!h.observer->events.empty()) {
      EXPECT_TRUE(h.observer->events.front().starts_with("received " + std::to_string(aKind)))
          << h.observer->events.front();
    }
    // Exactly one element was shown, and it is the same object that was dispatched, not a copy.
    EXPECT_EQ(std::vector<nsCOMPtr<nsIDOMElement>>{aElement}, h.observer->received);
    return rv;
  }

  SocketHarness h;
};

// On an XMPP 1.0 stream that awaits its features: the features go to their
// step, every other negotiation element is out of turn, and the owner's
// stanzas pass by.
struct RouteCase {
  const char* name;
  const char16_t* namespaceURI;
  const char16_t* qualifiedName;
  // No value means that the attribute is not set at all, which differs from setting it to an empty
  // string.
  std::optional<std::u16string_view> id;
  std::optional<std::u16string_view> type;
  // What DispatchElement returns. The dispatcher only reports a refusal: rows that expect an error
  // also expect nothing written, not even the stream's end.
  nsresult expected;
  // What the socket writes in answer.
  std::string sent = {};
};

class DispatchRoute : public DispatchTest, public ::testing::WithParamInterface<RouteCase> {};

// Opens an XMPP 1.0 stream, drops what was written so far, and then sends one bare element as a
// stanza, kind 3. The element has no children, so only its name, namespace, id and type can steer
// it.
TEST_P(DispatchRoute, TopLevelElement) {
  const RouteCase& row = GetParam();
  ASSERT_EQ(NS_OK, Dispatch(Root({{u"id", u"s1"}, {u"version", u"1.0"}}), 1));
  h.TakeWritten();
  nsCOMPtr<nsIDOMElement> element = Element(row.namespaceURI, row.qualifiedName);
  ASSERT_TRUE(element);
  if (row.id) element->SetAttribute(u"id", nsString(*row.id));
  if (row.type) element->SetAttribute(u"type", nsString(*row.type));

  EXPECT_EQ(row.expected, Dispatch(element, 3));
  EXPECT_EQ(row.sent, h.TakeWritten());
}

// The answer to features that offer nothing: the socket falls back to the legacy login and asks
// which fields it needs.
const std::string kLegacyQuery =
    "<iq id=\"auth_1\" type=\"get\"><query xmlns=\"jabber:iq:auth\">"
    "<username>alice</username></query></iq>";

// Routing goes by namespace and local name, then for an iq in jabber:client by its id. So "c:iq"
// counts as an iq, while the same id on a message, in jabber:server or written "Bind_1" passes by.
// The type matters for auth_1, where "get" is ignored but a missing type is refused; bind_1 is
// refused with "set" as well as with "result".
INSTANTIATE_TEST_SUITE_P(
    , DispatchRoute,
    ::testing::Values(
        // clang-format off
        RouteCase{"StreamFeatures", kStreams, u"stream:features", {}, {}, NS_OK, kLegacyQuery},
        RouteCase{"StreamError", kStreams, u"stream:error", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"OtherStreamsElement", kStreams, u"stream:stream", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"FeaturesNameComparedExactly", kStreams, u"stream:Features", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"TlsProceed", kTls, u"proceed", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"TlsOtherElement", kTls, u"failure", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"SaslSuccess", kSasl, u"success", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"SaslOtherElement", kSasl, u"challenge", {}, {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"LegacyAuthResult", kClient, u"iq", u"auth_1", u"result", IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"LegacyAuthError", kClient, u"iq", u"auth_1", u"error", IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"LegacyAuthWithoutType", kClient, u"iq", u"auth_1", {}, IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"LegacyAuthGetIsIgnored", kClient, u"iq", u"auth_1", u"get", NS_OK},
        RouteCase{"BindReply", kClient, u"iq", u"bind_1", u"result", IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"BindRequestOfTheServer", kClient, u"iq", u"bind_1", u"set", IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"SessionReply", kClient, u"iq", u"session_1", u"result", IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"IqByLocalNameNotPrefix", kClient, u"c:iq", u"bind_1", u"result", IM_ERROR_UNEXPECTED_ELEMENT},
        RouteCase{"IqOfTheOwner", kClient, u"iq", u"ping_7", u"result", NS_OK},
        RouteCase{"IqWithoutId", kClient, u"iq", {}, u"result", NS_OK},
        RouteCase{"IqIdComparedExactly", kClient, u"iq", u"Bind_1", u"result", NS_OK},
        RouteCase{"Message", kClient, u"message", u"bind_1", {}, NS_OK},
        RouteCase{"Presence", kClient, u"presence", {}, {}, NS_OK},
        RouteCase{"IqInOtherNamespace", u"jabber:server", u"iq", u"bind_1", u"result", NS_OK},
        RouteCase{"IqInNoNamespace", u"", u"iq", u"session_1", u"result", NS_OK},
        RouteCase{"OtherNamespace", u"urn:example:x", u"features", {}, {}, NS_OK}),
    // clang-format on
    [](const auto& aInfo) { return aInfo.param.name; });

struct StartCase {
  const char* name;
  PRBool useXmpp10;
  // No value leaves the attribute off the root; the table also has a row with an empty one.
  std::optional<std::u16string_view> version;
  bool xmpp10Stream;
};

class DispatchStreamStart : public DispatchTest, public ::testing::WithParamInterface<StartCase> {};

// An XMPP 1.0 stream waits for its features; any other takes the legacy
// road at once.
TEST_P(DispatchStreamStart, ChoosesTheRoad) {
  const StartCase& row = GetParam();
  // Can be set after connecting, because the listener is asked for it only when the root is
  // dispatched.
  h.listener->useXmpp10 = row.useXmpp10;
  nsCOMPtr<nsIDOMElement> root = Root({{u"id", u"s1"}});
  if (row.version) root->SetAttribute(u"version", nsString(*row.version));

  EXPECT_EQ(NS_OK, Dispatch(root, 1));
  // The legacy road starts with the query.
  EXPECT_EQ(!row.xmpp10Stream, h.observer->Matching("sent 3 iq").size() == 1);
  PRBool xmpp10Stream = PR_FALSE;
  h.socket->GetXmpp10Stream(&xmpp10Stream);
  EXPECT_EQ(row.xmpp10Stream, static_cast<bool>(xmpp10Stream));
  // The question whether to skip the login belongs to the legacy road alone; an XMPP 1.0 stream
  // must not have asked it by this point.
  EXPECT_EQ(!row.xmpp10Stream, h.listener->WasAsked("GetSkipAuthentication"));
}

// The version is not compared with the text "1.0": "1", "1.0.1" and "2.0" are taken too, while
// "0.9", "abc", an empty and a missing version lead to the legacy road. The last row shows that
// the listener's refusal outweighs a good version.
INSTANTIATE_TEST_SUITE_P(, DispatchStreamStart,
                         ::testing::Values(StartCase{"Version1_0", PR_TRUE, u"1.0", true},
                                           StartCase{"Version1", PR_TRUE, u"1", true},
                                           StartCase{"Version1_0_1", PR_TRUE, u"1.0.1", true},
                                           StartCase{"Version2_0", PR_TRUE, u"2.0", true},
                                           StartCase{"Version0_9", PR_TRUE, u"0.9", false},
                                           StartCase{"NoVersion", PR_TRUE, {}, false},
                                           StartCase{"VersionNotANumber", PR_TRUE, u"abc", false},
                                           StartCase{"EmptyVersion", PR_TRUE, u"", false},
                                           StartCase{"Version1_0ButNotWanted", PR_FALSE, u"1.0",
                                                     false}),
                         [](const auto& aInfo) { return aInfo.param.name; });

// With the login skipped the session is ready from the root alone: no request is sent between the
// root and "state 8".
TEST_F(DispatchTest, SkippedAuthenticationIsReadyAtOnce) {
  h.listener->useXmpp10 = PR_FALSE;
  h.listener->skipAuthentication = PR_TRUE;
  EXPECT_EQ(NS_OK, Dispatch(Root({{u"id", u"s1"}, {u"version", u"1.0"}}), 1));
  EXPECT_EQ(std::vector<std::string>({"received 1 stream:stream", "state 8", "ready"}),
            h.observer->events);
  // Starts as PR_TRUE, so the check passes only if the getter really writes PR_FALSE.
  PRBool xmpp10Stream = PR_TRUE;
  h.socket->GetXmpp10Stream(&xmpp10Stream);
  EXPECT_FALSE(xmpp10Stream);
}

// An owner that disconnects on hearing STATUS_READY hears no OnReady after
// its STATUS_DISCONNECTED.
TEST_F(DispatchTest, DisconnectOnReadyStateEndsTheSession) {
  h.listener->useXmpp10 = PR_FALSE;
  h.listener->skipAuthentication = PR_TRUE;
  // This test calls DispatchElement itself, because the fixture's Dispatch would put its own
  // handler in place of this one. The log therefore has to be cleared by hand.
  h.observer->Take();
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent == "state 8") h.socket->Disconnect();
  };
  EXPECT_EQ(NS_OK, h.socket->DispatchElement(Root({{u"id", u"s1"}}), 1));
  h.observer->onEvent = nullptr;
  // "state 8" had already been announced when the owner left, so it stays in the log, but "ready"
  // must not follow it.
  EXPECT_EQ(std::vector<std::string>({"received 1 stream:stream", "state 8",
                                      "sent 2 stream:stream internal", "state 9"}),
            h.observer->events);
}

// The same for an owner that disconnects on the state the negotiation
// announces before its request: the request is not sent.
TEST_F(DispatchTest, DisconnectOnAnnouncedStateSendsNoRequest) {
  h.listener->useXmpp10 = PR_FALSE;
  h.observer->Take();
  h.TakeWritten();
  // Leaves from inside the announcement, the last moment before the legacy query would be written.
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent == "state 6") h.socket->Disconnect();
  };
  h.socket->DispatchElement(Root({{u"id", u"s1"}}), 1);
  h.observer->onEvent = nullptr;
  EXPECT_EQ(std::vector<std::string>({"received 1 stream:stream", "state 6",
                                      "sent 2 stream:stream internal", "state 9"}),
            h.observer->events);
  // The stream's end is all that was written, so the query was dropped and not merely left out of
  // the log.
  EXPECT_EQ("</stream:stream>", h.TakeWritten());
}

// "stream:Stream" fails because the local name is compared with its case. A refused root does not
// count as the stream's root: the second try again gives IM_ERROR_NOT_A_STREAM and not
// IM_ERROR_UNEXPECTED_ELEMENT.
TEST_F(DispatchTest, RootThatIsNotAStreamIsRefused) {
  EXPECT_EQ(IM_ERROR_NOT_A_STREAM,
            Dispatch(Element(kStreams, u"stream:Stream", {{u"id", u"second"}}), 1));
  EXPECT_EQ(IM_ERROR_NOT_A_STREAM, Dispatch(Element(u"", u"html", {{u"id", u"third"}}), 1));
  // Dispatch clears the log each time, so the one event left is the second root being shown; the
  // refusal itself adds none.
  EXPECT_EQ(1u, h.observer->events.size());
}

// A parser reads one root per stream: a second one on the same stream is
// out of turn.
TEST_F(DispatchTest, SecondRootOnTheSameStreamIsRefused) {
  // The first root is accepted, which is what makes the next one out of turn even though its name
  // is right.
  ASSERT_EQ(NS_OK, Dispatch(Root({{u"id", u"s1"}, {u"version", u"1.0"}}), 1));
  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, Dispatch(Root({{u"id", u"s2"}}), 1));
  EXPECT_EQ(1u, h.observer->events.size());
}

class DispatchRootName : public DispatchTest,
                         public ::testing::WithParamInterface<std::u16string_view> {};

// Only the root's local name is examined, not its namespace or prefix.
TEST_P(DispatchRootName, OnlyTheLocalNameCounts) {
  const std::u16string_view namespaceURI = GetParam();
  // An element without a namespace cannot carry a prefix, so the empty case uses the bare name
  // "stream".
  EXPECT_EQ(NS_OK, Dispatch(Element(namespaceURI, namespaceURI.empty() ? u"stream" : u"x:stream",
                                    {{u"id", u"s1"}, {u"version", u"1.0"}}),
                            1));
  // Starts as PR_FALSE, so the check below shows that the foreign root really led to an XMPP 1.0
  // stream.
  PRBool xmpp10Stream = PR_FALSE;
  h.socket->GetXmpp10Stream(&xmpp10Stream);
  EXPECT_TRUE(xmpp10Stream);
}

INSTANTIATE_TEST_SUITE_P(, DispatchRootName, ::testing::Values(u"urn:example:other", u""));

// The listener's error is returned unchanged, and the stream start stops there: the next question
// is not asked.
TEST_F(DispatchTest, StreamStartEndsWithAFailingQuery) {
  h.listener->failures["GetUseXmpp10"] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, Dispatch(Root({{u"version", u"1.0"}}), 1));
  EXPECT_FALSE(h.listener->WasAsked("GetSkipAuthentication"));
}

// The listener is set to skip the login, yet its failing answer counts and the value does not.
// Otherwise "state 8" and "ready" would follow the received root.
TEST_F(DispatchTest, FailingSkipQueryEndsTheStreamStart) {
  h.listener->useXmpp10 = PR_FALSE;
  h.listener->skipAuthentication = PR_TRUE;
  h.listener->failures["GetSkipAuthentication"] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, Dispatch(Root({{u"version", u"1.0"}}), 1));
  EXPECT_EQ(1u, h.observer->events.size());
}

class DispatchStreamEnd : public DispatchTest, public ::testing::WithParamInterface<uint16_t> {};

// The server's end, and any kind the builder does not make, closes our side.
TEST_P(DispatchStreamEnd, DisconnectsAndSucceeds) {
  // Drops what connecting wrote, so that only the closing tag is left to compare.
  h.TakeWritten();
  // The end is a normal outcome and returns NS_OK, even though no root was dispatched before it.
  EXPECT_EQ(NS_OK, Dispatch(Root({{u"id", u"s1"}}), GetParam()));
  EXPECT_EQ(std::vector<std::string>({"received " + std::to_string(GetParam()) + " stream:stream",
                                      "sent 2 stream:stream internal", "state 9"}),
            h.observer->events);
  EXPECT_EQ("</stream:stream>", h.TakeWritten());
  EXPECT_TRUE(h.Transport()->output->closed);
}

// Kind 2 is the stream's end; 0, 4 and 65535, the largest uint16_t, stand for kinds outside the 1
// to 3 used elsewhere in these tests.
INSTANTIATE_TEST_SUITE_P(, DispatchStreamEnd, ::testing::Values(2, 0, 4, 65535));

// A server's end that arrives after our own is still shown to the observer, but it causes no
// second closing tag and no further state.
TEST_F(DispatchTest, StreamEndSucceedsWhenAlreadyDisconnected) {
  ASSERT_EQ(NS_OK, h.socket->Disconnect());
  EXPECT_EQ(NS_OK, Dispatch(Root({{u"id", u"s1"}}), 2));
  EXPECT_EQ(std::vector<std::string>{"received 2 stream:stream"}, h.observer->events);
}

// An owner that disconnects from inside OnElementReceived has ended the
// connection: the element that was being shown is not acted on, so nothing
// follows the stream end and the owner hears no failure after
// STATUS_DISCONNECTED.
struct DisconnectInsideCase {
  const char* name;
  const char16_t* namespaceURI;
  const char16_t* qualifiedName;
  // A STARTTLS or SASL step under way when the element comes.
  const char16_t* pendingStep;
};

class DispatchDisconnectInside : public DispatchTest,
                                 public ::testing::WithParamInterface<DisconnectInsideCase> {
 protected:
  // A STARTTLS transport when the server is to answer STARTTLS.
  void SetUp() override {
    // Must come before the base setup, which makes the connection and with it the transport.
    if (GetParam().pendingStep == kTls) h.listener->useTLS = PR_TRUE;
    DispatchTest::SetUp();
  }
};

TEST_P(DispatchDisconnectInside, ElementIsNotActedOn) {
  const DisconnectInsideCase& row = GetParam();
  ASSERT_EQ(NS_OK, Dispatch(Root({{u"id", u"s1"}, {u"version", u"1.0"}}), 1));
  // Brings the socket to the point where it awaits the row's element, by offering just the
  // matching feature. Without this the element would be out of turn, and the test would not show
  // that an awaited answer is dropped.
  if (row.pendingStep) {
    nsCOMPtr<nsIDOMElement> features = Element(kStreams, u"stream:features");
    nsCOMPtr<nsIDOMElement> offer = Element(row.pendingStep == kTls ? kTls : kSasl,
                                            row.pendingStep == kTls ? u"starttls" : u"mechanisms");
    // A SASL offer needs a mechanism to choose, so the text PLAIN is put into a mechanism element
    // inside the list. STARTTLS needs no more than its empty element.
    if (row.pendingStep == kSasl) {
      nsCOMPtr<nsIDOMElement> mechanism = Element(kSasl, u"mechanism");
      nsCOMPtr<nsIDOMText> name;
      h.socket->Document()->CreateTextNode(u"PLAIN", getter_AddRefs(name));
      nsCOMPtr<nsIDOMNode> ignored;
      mechanism->AppendChild(name, getter_AddRefs(ignored));
      offer->AppendChild(mechanism, getter_AddRefs(ignored));
    }
    nsCOMPtr<nsIDOMNode> ignored;
    features->AppendChild(offer, getter_AddRefs(ignored));
    // If the offer were not taken, the step would not be under way, so the test stops here in that
    // case.
    ASSERT_EQ(NS_OK, h.socket->DispatchElement(features, 3));
  }
  // Drops the request that the offer led to, so that what is compared below began with the
  // disconnect.
  h.TakeWritten();
  h.observer->Take();
  // Leaves while the element is still being shown, before the dispatcher has acted on it.
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent.starts_with("received ")) h.socket->Disconnect();
  };
  const nsresult rv = h.socket->DispatchElement(Element(row.namespaceURI, row.qualifiedName), 3);
  h.observer->onEvent = nullptr;

  // The dispatcher reports success even for a SASL failure, since the element is no longer its
  // concern.
  EXPECT_EQ(NS_OK, rv);
  EXPECT_EQ("</stream:stream>", h.TakeWritten());
  const auto& events = h.observer->events;
  const auto disconnected = std::find(events.begin(), events.end(), "state 9");
  // Must be fatal: the next line steps one past the found event, which is not allowed from end().
  ASSERT_NE(events.end(), disconnected);
  EXPECT_EQ(events.end(), disconnected + 1) << ::testing::PrintToString(events);
  // Only a transport with a security object can be checked. There the proceed was shown but not
  // obeyed, so TLS was not started on a connection that had already ended.
  if (h.Transport()->security) {
    EXPECT_EQ(0u, h.Transport()->security->startTlsCalls);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , DispatchDisconnectInside,
    ::testing::Values(DisconnectInsideCase{"Features", kStreams, u"stream:features", nullptr},
                      DisconnectInsideCase{"TlsProceed", kTls, u"proceed", kTls},
                      DisconnectInsideCase{"SaslSuccess", kSasl, u"success", kSasl},
                      DisconnectInsideCase{"SaslFailure", kSasl, u"failure", kSasl}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
