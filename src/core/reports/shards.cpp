#include "core/reports/shards.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace velmora::reports {
namespace {

std::optional<int> number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Shard> parseShard(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto index = number(text.substr(0, slash));
  const auto count = number(text.substr(slash + 1));
  if (!index || !count || *count < 1 || *count > 1000 || *index < 1 || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

std::vector<int> assignShards(const std::vector<ShardItem>& items, int count) {
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (items[a].weight != items[b].weight) return items[a].weight > items[b].weight;
    return items[a].id < items[b].id;
  });
  std::vector<std::size_t> load(static_cast<std::size_t>(std::max(count, 1)), 0);
  std::vector<int> part(items.size(), 0);
  for (std::size_t i : order) {
    const auto lightest = std::ranges::min_element(load);  // the first of equals
    part[i] = static_cast<int>(lightest - load.begin());
    // An empty case still costs a little, so a run of empty cases spreads over the parts.
    *lightest += std::max<std::size_t>(items[i].weight, 1);
  }
  return part;
}

}  // namespace velmora::reports
