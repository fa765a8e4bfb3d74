// The split of a run over machines: parsing K/N, and parts that are disjoint, complete,
// balanced and the same whatever order the cases come in.
#include "core/reports/shards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using velmora::reports::ShardItem;
using velmora::reports::assignShards;
using velmora::reports::parseShard;

TEST(Shards, ParsesKOfN) {
  struct Case {
    const char* text;
    int index, count;  // 0, 0: refused
  };
  const Case cases[] = {{"1/1", 1, 1}, {"2/3", 2, 3}, {"1000/1000", 1000, 1000}, {"0/3", 0, 0}, {"4/3", 0, 0}, {"1/0", 0, 0},
                        {"1/1001", 0, 0}, {"-1/3", 0, 0}, {"1/3 ", 0, 0}, {" 1/3", 0, 0}, {"1/", 0, 0}, {"/3", 0, 0},
                        {"1", 0, 0}, {"a/b", 0, 0}, {"1/2/3", 0, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto shard = parseShard(c.text);
    if (c.count == 0) {
      EXPECT_FALSE(shard);
      continue;
    }
    ASSERT_TRUE(shard);
    EXPECT_EQ(shard->index, c.index);
    EXPECT_EQ(shard->count, c.count);
  }
}

TEST(Shards, PartsAreBalancedAndIndependentOfTheOrder) {
  std::vector<ShardItem> items;
  std::mt19937 random(7);
  for (int i = 0; i < 200; ++i) items.push_back({"case-" + std::to_string(i), random() % 40});
  for (int count : {1, 2, 3, 7, 16}) {
    SCOPED_TRACE(count);
    const std::vector<int> parts = assignShards(items, count);
    ASSERT_EQ(parts.size(), items.size());
    std::vector<std::size_t> load(count, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      ASSERT_GE(parts[i], 0);
      ASSERT_LT(parts[i], count);
      load[parts[i]] += std::max<std::size_t>(items[i].weight, 1);
    }
    EXPECT_LE(*std::ranges::max_element(load) - *std::ranges::min_element(load), 40u);

    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::shuffle(order, random);
    std::vector<ShardItem> shuffled;
    for (std::size_t i : order) shuffled.push_back(items[i]);
    const std::vector<int> again = assignShards(shuffled, count);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(again[i], parts[order[i]]) << items[order[i]].id;
  }
}

TEST(Shards, EmptyCasesSpreadAndMoreShardsThanCasesLeaveSomeEmpty) {
  const std::vector<ShardItem> empty{{"a", 0}, {"b", 0}, {"c", 0}, {"d", 0}};
  EXPECT_EQ(assignShards(empty, 2), (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(assignShards({{"x", 3}, {"y", 5}}, 4), (std::vector<int>{1, 0}));
  EXPECT_TRUE(assignShards({}, 3).empty());
}

}  // namespace
