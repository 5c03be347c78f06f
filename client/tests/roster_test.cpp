// The roster: the request and its result, pushes from the account's server
// (and from nobody else), changes asked of the server, subscriptions.
#include "ClientFixture.h"

namespace {

using namespace imclient;

constexpr char kRosterResult[] =
    "<iq id='imc-1' type='result'><query xmlns='jabber:iq:roster' ver='v1'>"
    "<item jid='bob@example.com' name='Bob' subscription='both'><group>Friends</group>"
    "<group>Work</group></item>"
    "<item jid='carol@example.com' subscription='none' ask='subscribe'/>"
    "<item jid='@broken' subscription='both'/>"
    "</query></iq>";

class RosterTest : public ClientFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LogIn());
    client.GetRoster().OnReceived([this] { ++received; });
    client.GetRoster().OnPush([this](const RosterItem& aItem) { pushes.push_back(aItem); });
  }
  Roster& roster() { return client.GetRoster(); }
  void Received() {
    ASSERT_EQ(NS_OK, roster().Request());
    EXPECT_EQ("<iq type=\"get\" id=\"imc-1\"><query xmlns=\"jabber:iq:roster\"/></iq>", Written());
    Deliver(kRosterResult);
  }

  int received = 0;
  std::vector<RosterItem> pushes;
};

TEST_F(RosterTest, RequestGivesTheItems) {
  ASSERT_NO_FATAL_FAILURE(Received());
  EXPECT_EQ(1, received);
  EXPECT_EQ(
      (std::vector<RosterItem>{{Contact(), "Bob", Subscription::kBoth, false, {"Friends", "Work"}},
                               {Contact("carol@example.com"), "", Subscription::kNone, true, {}}}),
      roster().Items());
  ASSERT_TRUE(roster().Find(Contact("Bob@example.com/phone")));
  EXPECT_EQ("Bob", roster().Find(Contact())->name);
  EXPECT_FALSE(roster().Find(Contact("dave@example.com")));
}

TEST_F(RosterTest, RequestRefusedIsHeardAndKeepsTheItems) {
  ASSERT_NO_FATAL_FAILURE(Received());
  std::vector<std::optional<StanzaError>> replies;
  ASSERT_EQ(NS_OK, roster().Request(
                       [&](const Element& aReply) { replies.push_back(StanzaError::Of(aReply)); }));
  Written();
  Deliver(
      "<iq id='imc-2' type='error'><error type='wait'>"
      "<resource-constraint xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
  EXPECT_EQ(
      (std::vector<std::optional<StanzaError>>{StanzaError{"wait", "resource-constraint", ""}}),
      replies);
  EXPECT_EQ(1, received);
  EXPECT_EQ(2u, roster().Items().size());
}

struct PushCase {
  const char* name;
  std::string push;
  std::string answer;
  // The roster's items afterwards, as "jid subscription" texts.
  std::vector<std::string> items;
};

void PrintTo(const PushCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class RosterPush : public RosterTest, public ::testing::WithParamInterface<PushCase> {};

std::vector<std::string> Summary(const std::vector<RosterItem>& aItems) {
  std::vector<std::string> summary;
  for (const RosterItem& item : aItems) {
    summary.push_back(item.jid.ToString() + " " +
                      std::to_string(static_cast<int>(item.subscription)));
  }
  return summary;
}

TEST_P(RosterPush, IsAppliedOnlyFromTheServer) {
  ASSERT_NO_FATAL_FAILURE(Received());
  Written();
  Deliver(GetParam().push);
  EXPECT_EQ(GetParam().answer, Written());
  EXPECT_EQ(GetParam().items, Summary(roster().Items()));
  EXPECT_EQ(GetParam().answer.find("result") != std::string::npos ? 1u : 0u, pushes.size());
}

constexpr char kServiceUnavailable[] =
    "<error type=\"cancel\"><service-unavailable xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>"
    "</error></iq>";

INSTANTIATE_TEST_SUITE_P(
    , RosterPush,
    ::testing::Values(
        PushCase{"NewItemWithoutFrom",
                 "<iq id='p1' type='set'><query xmlns='jabber:iq:roster'>"
                 "<item jid='dave@example.com' subscription='to'/></query></iq>",
                 "<iq type=\"result\" id=\"p1\"/>",
                 {"bob@example.com 3", "carol@example.com 0", "dave@example.com 1"}},
        PushCase{"ChangeFromTheBareAccount",
                 "<iq from='alice@example.com' id='p2' type='set'><query xmlns='jabber:iq:roster'>"
                 "<item jid='carol@example.com' subscription='from'/></query></iq>",
                 "<iq to=\"alice@example.com\" type=\"result\" id=\"p2\"/>",
                 {"bob@example.com 3", "carol@example.com 2"}},
        PushCase{"Removal",
                 "<iq id='p3' type='set'><query xmlns='jabber:iq:roster'>"
                 "<item jid='bob@example.com' subscription='remove'/></query></iq>",
                 "<iq type=\"result\" id=\"p3\"/>",
                 {"carol@example.com 0"}},
        PushCase{"FromAnotherAccount",
                 "<iq from='mallory@example.com' id='p4' type='set'>"
                 "<query xmlns='jabber:iq:roster'><item jid='mallory@example.com' "
                 "subscription='both'/></query></iq>",
                 std::string("<iq to=\"mallory@example.com\" type=\"error\" id=\"p4\">") +
                     kServiceUnavailable,
                 {"bob@example.com 3", "carol@example.com 0"}},
        PushCase{"FromTheAccountsOtherResource",
                 "<iq from='alice@example.com/phone' id='p5' type='set'>"
                 "<query xmlns='jabber:iq:roster'><item jid='x@example.com'/></query></iq>",
                 std::string("<iq to=\"alice@example.com/phone\" type=\"error\" id=\"p5\">") +
                     kServiceUnavailable,
                 {"bob@example.com 3", "carol@example.com 0"}},
        PushCase{"TwoItems",
                 "<iq id='p6' type='set'><query xmlns='jabber:iq:roster'>"
                 "<item jid='x@example.com'/><item jid='y@example.com'/></query></iq>",
                 "<iq type=\"error\" id=\"p6\"><error type=\"modify\"><bad-request "
                 "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/></error></iq>",
                 {"bob@example.com 3", "carol@example.com 0"}}),
    [](const auto& aInfo) { return aInfo.param.name; });

// A roster that names a contact twice, or holds an item that only a push
// may carry, gives one item per contact and no removed ones: a removal
// push then leaves nothing of the contact behind.
TEST_F(RosterTest, ResultGivesOneItemPerContact) {
  ASSERT_EQ(NS_OK, roster().Request());
  Deliver(
      "<iq id='imc-1' type='result'><query xmlns='jabber:iq:roster'>"
      "<item jid='bob@example.com' subscription='both'/>"
      "<item jid='Bob@example.com' subscription='none'/>"
      "<item jid='eve@example.com' subscription='remove'/></query></iq>");
  EXPECT_EQ(std::vector<std::string>{"bob@example.com 3"}, Summary(roster().Items()));
  Deliver(
      "<iq id='p1' type='set'><query xmlns='jabber:iq:roster'>"
      "<item jid='bob@example.com' subscription='remove'/></query></iq>");
  EXPECT_TRUE(roster().Items().empty()) << Summary(roster().Items()).size();
  EXPECT_FALSE(roster().Find(Contact()));
}

TEST_F(RosterTest, ChangesAreAskedOfTheServer) {
  std::vector<std::string> answers;
  RosterItem item{Contact("dave@example.com/x"), "Dave", Subscription::kNone, false, {"Work"}};
  ASSERT_EQ(NS_OK, roster().Set(item, [&](const Element& aReply) {
    answers.push_back(aReply.Attribute("type"));
  }));
  EXPECT_EQ(
      "<iq type=\"set\" id=\"imc-1\"><query xmlns=\"jabber:iq:roster\">"
      "<item jid=\"dave@example.com\" name=\"Dave\"><group>Work</group></item></query></iq>",
      Written());
  Deliver("<iq id='imc-1' type='result'/>");
  EXPECT_EQ(std::vector<std::string>{"result"}, answers);
  // The roster itself changes with the server's push, not with the request.
  EXPECT_TRUE(roster().Items().empty());

  ASSERT_EQ(NS_OK, roster().Remove(Contact()));
  EXPECT_EQ(
      "<iq type=\"set\" id=\"imc-2\"><query xmlns=\"jabber:iq:roster\">"
      "<item jid=\"bob@example.com\" subscription=\"remove\"/></query></iq>",
      Written());
}

TEST_F(RosterTest, Subscriptions) {
  std::vector<std::string> requests;
  std::vector<std::string> presences;
  roster().OnSubscriptionRequest([&](const Jid& aFrom) { requests.push_back(aFrom.ToString()); });
  client.OnPresence(
      [&](const Element& aPresence) { presences.push_back(aPresence.Attribute("type")); });
  Deliver("<presence from='Carol@example.com/x' type='subscribe'/>");
  Deliver("<presence from='carol@example.com' type='subscribed'/>");
  EXPECT_EQ(std::vector<std::string>{"carol@example.com"}, requests);
  EXPECT_EQ((std::vector<std::string>{"subscribe", "subscribed"}), presences);

  const Jid carol = Contact("carol@example.com/x");
  roster().Approve(carol);
  roster().Deny(carol);
  roster().Subscribe(carol);
  roster().Unsubscribe(carol);
  EXPECT_EQ(
      "<presence to=\"carol@example.com\" type=\"subscribed\"/>"
      "<presence to=\"carol@example.com\" type=\"unsubscribed\"/>"
      "<presence to=\"carol@example.com\" type=\"subscribe\"/>"
      "<presence to=\"carol@example.com\" type=\"unsubscribe\"/>",
      Written());
}

}  // namespace
