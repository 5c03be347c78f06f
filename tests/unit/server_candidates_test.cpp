// The servers a connection tries when its owner asks for every server: the
// two lookups' targets mixed by priority and weight, the domain when there
// are none, and what a record gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeNetwork.h"
#include "xmpp/imXmppServerCandidates.h"

namespace {

using Targets = std::vector<imXmppSrvTarget>;

// Draws that always give the lowest or the highest number allowed.
uint32_t DrawLowest(uint32_t aLow, uint32_t) { return aLow; }
uint32_t DrawHighest(uint32_t, uint32_t aHigh) { return aHigh; }
uint32_t DrawSecond(uint32_t aLow, uint32_t aHigh) { return std::min(aLow + 1, aHigh); }

// "host:port", with " tls" for a direct-TLS server, in the order of trying.
std::vector<std::string> Order(imXmppServerCandidates& aCandidates) {
  std::vector<std::string> order;
  imXmppServerCandidate next;
  while (aCandidates.TakeNext(next)) {
    order.push_back(next.host + ":" + std::to_string(next.port) + (next.directTls ? " tls" : ""));
  }
  return order;
}

TEST(ServerCandidates, BothLookupsMixByPriorityThenWeight) {
  struct Case {
    const char* name;
    Targets startTls;
    Targets directTls;
    imXmppServerCandidates::Draw draw;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"xmpp-client alone keeps its order",
       {{"a", 5222, 0, 0}, {"b", 5223, 10, 0}},
       {},
       DrawHighest,
       {"a:5222", "b:5223"}},
      {"xmpps-client alone",
       {},
       {{"x", 5223, 5, 0}, {"y", 443, 6, 0}},
       DrawLowest,
       {"x:5223 tls", "y:443 tls"}},
      {"priorities interleave the lists",
       {{"a", 5222, 10, 0}, {"b", 5222, 30, 0}},
       {{"x", 5223, 20, 0}},
       DrawHighest,
       {"a:5222", "x:5223 tls", "b:5222"}},
      {"equal priority, the low draw falls in the first list's weight",
       {{"a", 5222, 10, 60}},
       {{"x", 5223, 10, 40}},
       DrawLowest,
       {"a:5222", "x:5223 tls"}},
      {"equal priority, the high draw falls in the second list's weight",
       {{"a", 5222, 10, 60}},
       {{"x", 5223, 10, 40}},
       DrawHighest,
       {"x:5223 tls", "a:5222"}},
      {"weight 0 beside a weighted record goes after it",
       {{"a", 5222, 10, 0}},
       {{"x", 5223, 10, 10}},
       DrawLowest,
       {"x:5223 tls", "a:5222"}},
      {"without weights the draw counts records",
       {{"a", 5222, 10, 0}, {"b", 5222, 10, 0}},
       {{"x", 5223, 10, 0}},
       DrawHighest,
       {"x:5223 tls", "a:5222", "b:5222"}},
      {"weights of a later priority do not count",
       {{"a", 5222, 10, 1}, {"b", 5222, 20, 1000}},
       {{"x", 5223, 10, 1}},
       DrawSecond,
       {"x:5223 tls", "a:5222", "b:5222"}},
  };
  for (const Case& c : cases) {
    imXmppServerCandidates candidates(c.draw);
    candidates.Begin(2);
    EXPECT_FALSE(candidates.TakeAnswer(false, c.startTls.empty() ? NS_ERROR_UNKNOWN_HOST : NS_OK,
                                       c.startTls))
        << c.name;
    EXPECT_TRUE(candidates.TakeAnswer(true, c.directTls.empty() ? NS_ERROR_UNKNOWN_HOST : NS_OK,
                                      c.directTls))
        << c.name;
    EXPECT_FALSE(candidates.AwaitingAnswers()) << c.name;
    ASSERT_EQ(NS_OK, candidates.Build("example.com", 5222)) << c.name;
    EXPECT_EQ(c.order, Order(candidates)) << c.name;
    EXPECT_TRUE(candidates.Empty()) << c.name;
  }
}

// Without any target the domain itself is tried at the default port,
// unless a lookup says that the service is not offered.
TEST(ServerCandidates, NoTargetFallsBackToTheDomainOrIsReported) {
  struct Case {
    const char* name;
    int lookups;
    nsresult startTls;
    nsresult directTls;
    nsresult built;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"no SRV record", 1, NS_ERROR_UNKNOWN_HOST, NS_OK, NS_OK, {"example.com:5222"}},
      {"lookup timed out", 1, NS_ERROR_NET_TIMEOUT, NS_OK, NS_OK, {"example.com:5222"}},
      {"no record of either",
       2,
       NS_ERROR_UNKNOWN_HOST,
       NS_ERROR_UNKNOWN_HOST,
       NS_OK,
       {"example.com:5222"}},
      {"\".\" for xmpp-client",
       1,
       NS_ERROR_DNS_SERVICE_NOT_OFFERED,
       NS_OK,
       NS_ERROR_DNS_SERVICE_NOT_OFFERED,
       {}},
      {"\".\" for xmpp-client, none for xmpps-client",
       2,
       NS_ERROR_DNS_SERVICE_NOT_OFFERED,
       NS_ERROR_UNKNOWN_HOST,
       NS_ERROR_DNS_SERVICE_NOT_OFFERED,
       {}},
      // XEP-0368: no fallback to the domain's own address then.
      {"\".\" for xmpps-client, none for xmpp-client",
       2,
       NS_ERROR_UNKNOWN_HOST,
       NS_ERROR_DNS_SERVICE_NOT_OFFERED,
       NS_ERROR_DNS_SERVICE_NOT_OFFERED,
       {}},
  };
  for (const Case& c : cases) {
    imXmppServerCandidates candidates(DrawLowest);
    candidates.Begin(c.lookups);
    candidates.TakeAnswer(false, c.startTls, {});
    if (c.lookups == 2) candidates.TakeAnswer(true, c.directTls, {});
    EXPECT_EQ(c.built, candidates.Build("example.com", 5222)) << c.name;
    EXPECT_EQ(c.order, Order(candidates)) << c.name;
  }

  // One lookup saying "." does not stop the other's servers.
  for (bool directOffered : {false, true}) {
    imXmppServerCandidates candidates(DrawLowest);
    candidates.Begin(2);
    candidates.TakeAnswer(false, directOffered ? NS_ERROR_DNS_SERVICE_NOT_OFFERED : NS_OK,
                          directOffered ? Targets{} : Targets{{"a", 5222, 0, 0}});
    candidates.TakeAnswer(true, directOffered ? NS_OK : NS_ERROR_DNS_SERVICE_NOT_OFFERED,
                          directOffered ? Targets{{"x", 5223, 0, 0}} : Targets{});
    ASSERT_EQ(NS_OK, candidates.Build("example.com", 5222));
    EXPECT_EQ((std::vector<std::string>{directOffered ? "x:5223 tls" : "a:5222"}),
              Order(candidates));
  }
}

TEST(ServerCandidates, RecordGivesEveryTargetOrItsOneText) {
  struct Case {
    const char* name;
    nsCOMPtr<FakeDNSRecord> record;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"every target, port 0 at the default, nameless ones left out",
       FakeDNSRecord::WithTargets(
           {{"a.example.com", 5269, 0, 5}, {"b.example.com", 0, 10, 0}, {"", 5222, 20, 0}}),
       {"a.example.com:5269 0 5", "b.example.com:5222 10 0"}},
      {"the text of a record without targets",
       new FakeDNSRecord("c.example.com:5223"),
       {"c.example.com:5223 0 0"}},
      {"a text without a port", new FakeDNSRecord("c.example.com"), {"c.example.com:5222 0 0"}},
      {"a record without text", new FakeDNSRecord("ignored", NS_ERROR_NOT_AVAILABLE), {}},
      {"no record", nullptr, {}},
  };
  for (const Case& c : cases) {
    Targets read;
    imXmppServerCandidates::ReadRecord(c.record, 5222, read);
    std::vector<std::string> texts;
    for (const imXmppSrvTarget& target : read) {
      texts.push_back(target.host + ":" + std::to_string(target.port) + " " +
                      std::to_string(target.priority) + " " + std::to_string(target.weight));
    }
    EXPECT_EQ(c.targets, texts) << c.name;
  }
}

// Answers a hostile or broken DNS server may give: the list of servers
// stays short, holds no server twice, and starts with the record's first.
TEST(ServerCandidates, HostileAnswersAreCutShort) {
  // `aCount` targets "h0", "h1", ... at `aPort`, all of one priority.
  const auto many = [](size_t aCount, uint16_t aWeight) {
    Targets targets;
    for (size_t i = 0; i < aCount; ++i) {
      targets.push_back({"h" + std::to_string(i), 5222, 10, aWeight});
    }
    return targets;
  };
  // The first `aCount` of those, as Order gives them.
  const auto first = [](size_t aCount, const char* aSuffix) {
    std::vector<std::string> order;
    for (size_t i = 0; i < aCount; ++i) order.push_back("h" + std::to_string(i) + aSuffix);
    return order;
  };
  struct Case {
    const char* name;
    Targets startTls;
    Targets directTls;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"thousands of weighted records", many(5000, 100), {}, first(16, ":5222")},
      {"thousands without weights", many(5000, 0), {}, first(16, ":5222")},
      {"both lookups share the limit", many(100, 10), many(100, 10), {}},
      {"one target repeated",
       Targets(3000, {"same.example.com", 5222, 0, 0}),
       {},
       {"same.example.com:5222"}},
      {"repeats, told apart by port and kind only",
       {{"a.example.com", 5222, 0, 0},
        {"A.Example.COM", 5222, 0, 0},
        {"a.example.com", 5269, 0, 0},
        {"b.example.com", 5222, 1, 0},
        {"a.example.com", 5222, 2, 0}},
       {{"a.example.com", 5222, 3, 0}},
       {"a.example.com:5222", "a.example.com:5269", "b.example.com:5222",
        "a.example.com:5222 tls"}},
  };
  for (const Case& c : cases) {
    imXmppServerCandidates candidates(DrawLowest);
    candidates.Begin(2);
    candidates.TakeAnswer(false, c.startTls.empty() ? NS_ERROR_UNKNOWN_HOST : NS_OK, c.startTls);
    candidates.TakeAnswer(true, c.directTls.empty() ? NS_ERROR_UNKNOWN_HOST : NS_OK, c.directTls);
    ASSERT_EQ(NS_OK, candidates.Build("example.com", 5222)) << c.name;
    const std::vector<std::string> order = Order(candidates);
    if (c.order.empty()) {
      EXPECT_EQ(IM_MAX_SERVERS_TRIED, order.size()) << c.name;
    } else {
      EXPECT_EQ(c.order, order) << c.name;
    }
  }

  // A record that claims more targets than any DNS answer holds is read
  // only so far.
  std::vector<FakeDNSRecord::Target> claimed(IM_MAX_RECORD_TARGETS + 100, {"x", 1, 0, 0});
  Targets read;
  imXmppServerCandidates::ReadRecord(FakeDNSRecord::WithTargets(claimed), 5222, read);
  EXPECT_EQ(IM_MAX_RECORD_TARGETS, read.size());
}

TEST(ServerCandidates, AnswersAreTakenOnlyWhileAwaited) {
  imXmppServerCandidates candidates(DrawLowest);
  EXPECT_FALSE(candidates.TakeAnswer(false, NS_OK, {{"a", 1, 0, 0}}));
  candidates.Begin(1);
  EXPECT_TRUE(candidates.AwaitingAnswers());
  EXPECT_TRUE(candidates.TakeAnswer(false, NS_OK, {{"a", 1, 0, 0}}));
  EXPECT_FALSE(candidates.TakeAnswer(false, NS_OK, {{"b", 2, 0, 0}}));
  ASSERT_EQ(NS_OK, candidates.Build("example.com", 5222));
  EXPECT_EQ((std::vector<std::string>{"a:1"}), Order(candidates));
}

}  // namespace
