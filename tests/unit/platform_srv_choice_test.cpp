#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "nsSrvChoice.h"

namespace {

// Draws that always give the lowest or the highest number allowed.
uint32_t DrawLowest(uint32_t aLow, uint32_t) { return aLow; }
uint32_t DrawHighest(uint32_t, uint32_t aHigh) { return aHigh; }

std::string Choose(const std::vector<nsSrvTarget>& aRecords, const nsSrvDraw& aDraw) {
  nsSrvTarget chosen;
  EXPECT_EQ(NS_OK, NS_ChooseSrvTarget(aRecords, aDraw, chosen));
  return chosen.host + ":" + std::to_string(chosen.port);
}

TEST(SrvChoice, LowestPriorityWinsWhateverTheDraw) {
  const std::vector<nsSrvTarget> records = {
      {"backup.example.com", 5269, 20, 100},
      {"main.example.com", 5223, 10, 1},
      {"last.example.com", 5270, 30, 100},
  };
  EXPECT_EQ("main.example.com:5223", Choose(records, DrawLowest));
  EXPECT_EQ("main.example.com:5223", Choose(records, DrawHighest));
}

TEST(SrvChoice, TrailingDotOfTheTargetIsRemoved) {
  const std::vector<nsSrvTarget> records = {{"xmpp.example.com.", 5222, 0, 0}};
  nsSrvTarget chosen;
  ASSERT_EQ(NS_OK, NS_ChooseSrvTarget(records, DrawLowest, chosen));
  EXPECT_EQ("xmpp.example.com", chosen.host);
  EXPECT_EQ(5222, chosen.port);
}

TEST(SrvChoice, ZeroWeightTakesOnlyTheDrawOfZero) {
  const std::vector<nsSrvTarget> records = {
      {"heavy.example.com", 1, 5, 60},
      {"light.example.com", 2, 5, 40},
      {"zero.example.com", 3, 5, 0},
  };
  EXPECT_EQ("zero.example.com:3", Choose(records, DrawLowest));
  EXPECT_EQ("light.example.com:2", Choose(records, DrawHighest));
}

TEST(SrvChoice, NothingUsableFails) {
  struct Case {
    const char* name;
    std::vector<nsSrvTarget> records;
    nsresult expected;
  };
  const Case cases[] = {
      {"no records", {}, NS_ERROR_UNKNOWN_HOST},
      {"a lone \".\"", {{".", 0, 0, 0}}, NS_ERROR_DNS_SERVICE_NOT_OFFERED},
      {"the root as an empty name", {{"", 1, 0, 0}}, NS_ERROR_DNS_SERVICE_NOT_OFFERED},
  };
  for (const Case& c : cases) {
    nsSrvTarget chosen;
    EXPECT_EQ(c.expected, NS_ChooseSrvTarget(c.records, DrawLowest, chosen)) << c.name;
  }
}

TEST(SrvChoice, RootBesideRealTargetsIsSkipped) {
  const std::vector<nsSrvTarget> records = {{".", 0, 0, 0}, {"xmpp.example.com", 5222, 10, 0}};
  EXPECT_EQ("xmpp.example.com:5222", Choose(records, DrawLowest));
}

// Over many draws each record of the lowest priority is chosen about as
// often as its weight says; records of weight 0 rarely, but not never.
TEST(SrvChoice, DrawsFollowTheWeights) {
  struct Case {
    const char* name;
    std::vector<uint16_t> weights;
    std::vector<double> shares;
  };
  const Case cases[] = {
      {"unequal", {10, 30, 60}, {0.1, 0.3, 0.6}},
      {"two of weight 1", {1, 1}, {0.5, 0.5}},
      {"all of weight 0", {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
      {"one of weight 0", {50, 0, 50}, {50.0 / 101, 1.0 / 101, 50.0 / 101}},
  };
  constexpr int kDraws = 200000;
  for (const Case& c : cases) {
    std::vector<nsSrvTarget> records;
    for (size_t i = 0; i < c.weights.size(); ++i) {
      records.push_back({"host" + std::to_string(i), static_cast<uint16_t>(i), 7, c.weights[i]});
    }
    // A lower priority's record never competes with these.
    records.push_back({"elsewhere", 99, 8, 1000});

    std::mt19937 generator(2782);
    const nsSrvDraw draw = [&generator](uint32_t aLow, uint32_t aHigh) {
      return std::uniform_int_distribution<uint32_t>(aLow, aHigh)(generator);
    };
    std::map<uint16_t, int> counts;
    for (int i = 0; i < kDraws; ++i) {
      nsSrvTarget chosen;
      ASSERT_EQ(NS_OK, NS_ChooseSrvTarget(records, draw, chosen)) << c.name;
      ++counts[chosen.port];
    }
    EXPECT_EQ(0, counts[99]) << c.name;
    for (size_t i = 0; i < c.shares.size(); ++i) {
      const double share = static_cast<double>(counts[static_cast<uint16_t>(i)]) / kDraws;
      EXPECT_NEAR(c.shares[i], share, 0.005) << c.name << ", record " << i;
    }
  }
}

// The whole order: priorities from the lowest up, each one drawn by weight
// among the records not yet placed, "." left out; the first is always the
// one NS_ChooseSrvTarget chooses with the same draws.
TEST(SrvOrder, EveryRecordInTheOrderOfTrying) {
  struct Case {
    const char* name;
    std::vector<nsSrvTarget> records;
    nsSrvDraw draw;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"priorities ascend, answer order does not count",
       {{"c", 3, 30, 5}, {"a", 1, 10, 5}, {"b", 2, 20, 5}},
       DrawHighest,
       {"a:1", "b:2", "c:3"}},
      {"the heaviest draw first, then among the rest",
       {{"light", 1, 0, 10}, {"heavy", 2, 0, 90}, {"other", 3, 5, 1}},
       DrawHighest,
       {"heavy:2", "light:1", "other:3"}},
      {"the lowest draw takes the first by running sum",
       {{"light", 1, 0, 10}, {"heavy", 2, 0, 90}},
       DrawLowest,
       {"light:1", "heavy:2"}},
      {"weight 0 goes last unless drawn",
       {{"zero", 1, 0, 0}, {"some", 2, 0, 1}},
       DrawHighest,
       {"some:2", "zero:1"}},
      {"all of weight 0 in turn",
       {{"x", 1, 0, 0}, {"y", 2, 0, 0}, {"z", 3, 0, 0}},
       DrawLowest,
       {"x:1", "y:2", "z:3"}},
      {"the root among real targets is dropped",
       {{".", 0, 0, 0}, {"real.", 5222, 1, 0}},
       DrawLowest,
       {"real:5222"}},
  };
  for (const Case& c : cases) {
    std::vector<nsSrvTarget> ordered;
    ASSERT_EQ(NS_OK, NS_OrderSrvTargets(c.records, c.draw, ordered)) << c.name;
    std::vector<std::string> texts;
    for (const nsSrvTarget& target : ordered) {
      texts.push_back(target.host + ":" + std::to_string(target.port));
    }
    EXPECT_EQ(c.order, texts) << c.name;
    EXPECT_EQ(Choose(c.records, c.draw), texts.front()) << c.name;
  }

  std::vector<nsSrvTarget> ordered;
  EXPECT_EQ(NS_ERROR_UNKNOWN_HOST, NS_OrderSrvTargets({}, DrawLowest, ordered));
  const std::vector<nsSrvTarget> root = {{".", 0, 0, 0}};
  EXPECT_EQ(NS_ERROR_DNS_SERVICE_NOT_OFFERED, NS_OrderSrvTargets(root, DrawLowest, ordered));
  EXPECT_TRUE(ordered.empty());
}

// With a random draw the second place within one priority still follows
// the weights of the records left: of 60/30/10, "30" comes second about
// 0.6 * 30/40 + 0.1 * 30/90 of the time.
TEST(SrvOrder, SecondPlaceFollowsTheWeightsLeft) {
  const std::vector<nsSrvTarget> records = {{"a", 1, 0, 60}, {"b", 2, 0, 30}, {"c", 3, 0, 10}};
  std::mt19937 generator(2782);
  const nsSrvDraw draw = [&generator](uint32_t aLow, uint32_t aHigh) {
    return std::uniform_int_distribution<uint32_t>(aLow, aHigh)(generator);
  };
  constexpr int kDraws = 100000;
  int bSecond = 0;
  for (int i = 0; i < kDraws; ++i) {
    std::vector<nsSrvTarget> ordered;
    ASSERT_EQ(NS_OK, NS_OrderSrvTargets(records, draw, ordered));
    ASSERT_EQ(3u, ordered.size());
    if (ordered[1].host == "b") ++bSecond;
  }
  EXPECT_NEAR(0.6 * 30 / 40 + 0.1 * 30 / 90, static_cast<double>(bSecond) / kDraws, 0.01);
}

}  // namespace
