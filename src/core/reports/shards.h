#pragma once
// Splitting a run over machines: the K-th of N parts of the selected test cases, stable for the
// same project, disjoint, and balanced by step count.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::reports {

// Part `index` (1-based) of `count`.
struct Shard {
  int index = 1;
  int count = 1;
};

// "K/N" with 1 ≤ K ≤ N (N at most 1000); nothing for anything else.
std::optional<Shard> parseShard(std::string_view text);

// One test case to place: its id (the stable key) and its weight (the number of steps).
struct ShardItem {
  std::string id;
  std::size_t weight = 0;
};

// The part (0-based) of each item, parallel to `items`: heaviest first (ties by id), each into
// the lightest part so far (ties to the lower part). The result depends only on the ids and
// weights, not on their order, so every machine of a CI matrix computes the same split.
std::vector<int> assignShards(const std::vector<ShardItem>& items, int count);

}  // namespace velmora::reports
