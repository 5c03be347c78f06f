// Resource binding: the request for the listener's resource (or for one the
// server picks), and the server's answer with the bound address.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ElementFactory.h"
#include "NegotiationFixture.h"

namespace {

using namespace wire;

// An authenticated stream whose new root has arrived.
class BindTest : public NegotiationTest {
 protected:
  // The base fixture is set up first because Authenticate works on its harness. The tests then
  // compare the observer's whole log, so they count on this setup leaving no earlier events in it.
  void SetUp() override {
    NegotiationTest::SetUp();
    Authenticate();
  }
  // The features after authentication, without a session feature: the
  // ready step follows the bind result.
  void RequestBind() {
    // Feeds the features and checks the request that answers them, then clears the log, so a test
    // that calls this sees only what the reply causes.
    Feed(Features(kBindFeature));
    ASSERT_EQ(kBindDesk, h.TakeWritten());
    h.observer->Take();
  }
};

// One resource given by the listener and the exact bytes of the request it leads to. The
// comparison is by whole string, so quotes and attribute order count.
struct RequestCase {
  const char* name;
  std::u16string resource;
  std::string sent;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure message
// instead of the object's raw bytes.
void PrintTo(const RequestCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class BindRequest : public BindTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(BindRequest, AsksForTheListenersResource) {
  // The resource must be set before the features are fed, because the listener is asked for it
  // while they are handled.
  h.listener->resource = GetParam().resource;
  Feed(Features(kBindFeature));
  EXPECT_EQ(GetParam().sent, h.TakeWritten());
  EXPECT_EQ(
      std::vector<std::string>({"received 3 stream:features", "state 7", "sent 3 iq internal"}),
      h.observer->events);
}

// The last row shows both conversions: < and & become &lt; and &amp;, and the UTF-16 unit U+00E9
// goes out as the two UTF-8 bytes C3 A9. An empty resource leaves out the whole resource element
// rather than sending an empty one.
INSTANTIATE_TEST_SUITE_P(
    , BindRequest,
    ::testing::Values(
        RequestCase{"WithResource", u"desk", kBindDesk},
        // Without a resource the server picks one.
        RequestCase{"WithoutResource", u"",
                    "<iq id=\"bind_1\" type=\"set\">"
                    "<bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\"/></iq>"},
        RequestCase{
            "ResourceNeedingEscapes", u"a<b&c \u00e9",
            "<iq id=\"bind_1\" type=\"set\"><bind xmlns=\"urn:ietf:params:xml:ns:xmpp-bind\">"
            "<resource>a&lt;b&amp;c \xC3\xA9</resource></bind></iq>"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The listener's own error code comes back from the delivery. No request is written, only the
// stream's end, and state 7 is not announced, so the query has to come before the announcement.
TEST_F(BindTest, FailingResourceQuerySendsNothing) {
  h.listener->failures["GetResource"] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.Deliver(Features(kBindFeature)));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  EXPECT_TRUE(h.observer->Matching("state 7").empty());
}

// One reply of the server and its outcome: bound, failed, or ignored when the result is NS_OK and
// the resource is empty.
struct ReplyCase {
  const char* name;
  std::string reply;
  nsresult result;
  // The resource reported to the owner; empty when the reply binds nothing.
  std::string resource;
};

void PrintTo(const ReplyCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class BindReply : public BindTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(BindReply, ReportsTheBoundResource) {
  const ReplyCase& row = GetParam();
  RequestBind();

  EXPECT_EQ(row.result, h.Deliver(row.reply));

  const bool bound = !row.resource.empty();
  std::vector<std::string> expected = {"received 3 iq"};
  if (bound) expected.insert(expected.end(), {"resource " + row.resource, "state 8", "ready"});
  if (NS_FAILED(row.result)) {
    for (const std::string& event : FailureEvents(row.result)) expected.push_back(event);
  }
  // What an error's words say is server_refusal_test's.
  std::vector<std::string> heard = h.observer->events;
  // Drops the error's wording from a copy of the log, so these rows depend only on the order of
  // the other events.
  std::erase_if(heard, [](const std::string& aEvent) { return aEvent.starts_with("detail "); });
  EXPECT_EQ(expected, heard);
  // The stream's end is written only on failure. A bound or ignored reply writes nothing, since no
  // session feature was offered.
  EXPECT_EQ(NS_FAILED(row.result) ? kStreamClose : "", h.TakeWritten());
}

// Only the start tag: each row that uses it adds its own content and the closing tag.
const std::string kBindOpen = "<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>";

INSTANTIATE_TEST_SUITE_P(
    , BindReply,
    ::testing::Values(
        ReplyCase{"Result", BindResult("alice@example.com/desk"), NS_OK, "desk"},
        // The server may bind another resource than the one asked for.
        ReplyCase{"ResourceOfTheServersChoice", BindResult("alice@example.com/3f2a9c"), NS_OK,
                  "3f2a9c"},
        ReplyCase{"ResourceWithSlashes", BindResult("alice@example.com/desk/a/b"), NS_OK,
                  "desk/a/b"},
        ReplyCase{"JidNestedDeeper",
                  Iq("bind_1", "result", kBindOpen + "<x><jid>a@b/deep</jid></x></bind>"), NS_OK,
                  "deep"},
        ReplyCase{"JidInAnyNamespace",
                  Iq("bind_1", "result", "<x xmlns='urn:example:x'><jid>a@b/other</jid></x>"),
                  NS_OK, "other"},
        ReplyCase{
            "FirstJidCounts",
            Iq("bind_1", "result", kBindOpen + "<jid>a@b/first</jid><jid>a@b/second</jid></bind>"),
            NS_OK, "first"},
        ReplyCase{"JidWithoutResource", BindResult("alice@example.com"),
                  IM_ERROR_SESSION_SETUP_FAILED, ""},
        ReplyCase{"JidEndingInSlash", BindResult("alice@example.com/"),
                  IM_ERROR_SESSION_SETUP_FAILED, ""},
        ReplyCase{"EmptyJid", BindResult(""), IM_ERROR_SESSION_SETUP_FAILED, ""},
        ReplyCase{"NoJid", Iq("bind_1", "result", kBindOpen + "</bind>"),
                  IM_ERROR_SESSION_SETUP_FAILED, ""},
        ReplyCase{"ResultWithoutChild", Iq("bind_1", "result"), IM_ERROR_SESSION_SETUP_FAILED, ""},
        ReplyCase{"Error",
                  Iq("bind_1", "error",
                     "<error type='cancel'><conflict "
                     "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"),
                  IM_ERROR_SESSION_SETUP_FAILED, ""},
        // Neither result nor error: nothing happens yet.
        ReplyCase{"TypeSet", Iq("bind_1", "set", kBindOpen + "<jid>a@b/r</jid></bind>"), NS_OK, ""},
        ReplyCase{"TypeGet", Iq("bind_1", "get", kBindOpen + "<jid>a@b/r</jid></bind>"), NS_OK, ""},
        ReplyCase{"NoType", "<iq id='bind_1'>" + kBindOpen + "<jid>a@b/r</jid></bind></iq>", NS_OK,
                  ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// An owner that disconnects on hearing the bound resource hears nothing of
// the negotiation after its STATUS_DISCONNECTED: neither the session
// request's state nor the ready step.
class BindDisconnect : public BindTest, public ::testing::WithParamInterface<bool> {};

// Runs with and without a session offer and expects the same log both times, so the disconnect
// must stop the session request as well as the ready step.
TEST_P(BindDisconnect, OnTheBoundResourceEndsTheNegotiation) {
  const bool sessionOffered = GetParam();
  Feed(Features(kBindFeature + std::string(sessionOffered ? kSessionFeature : "")));
  h.TakeWritten();
  h.observer->Take();
  // Disconnects from inside the observer's call, while the socket is still handling the reply.
  h.observer->onEvent = [&](const std::string& aEvent) {
    if (aEvent.starts_with("resource ")) h.socket->Disconnect();
  };
  EXPECT_EQ(NS_OK, h.Deliver(BindResult("alice@example.com/desk")));
  h.observer->onEvent = nullptr;

  // Neither "state 8" nor "ready" follows the resource, and the stream's end is written once.
  EXPECT_EQ(std::vector<std::string>(
                {"received 3 iq", "resource desk", "sent 2 stream:stream internal", "state 9"}),
            h.observer->events);
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(, BindDisconnect, ::testing::Bool(), [](const auto& aInfo) {
  return aInfo.param ? "SessionOffered" : "BindOnly";
});

// The first result completes the binding, after which the same id is no longer awaited. The second
// one is refused without reporting its resource, so the owner keeps "desk".
TEST_F(BindTest, SecondResultIsUnexpected) {
  RequestBind();
  Feed(BindResult("alice@example.com/desk"));
  h.observer->Take();

  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, h.Deliver(BindResult("alice@example.com/other")));
  EXPECT_TRUE(h.observer->Matching("resource").empty());
  EXPECT_TRUE(h.observer->Matching("ready").empty());
}

}  // namespace
