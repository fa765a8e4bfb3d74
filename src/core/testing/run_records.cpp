#include "core/testing/run_records.h"

#include <algorithm>
#include <array>

namespace velmora::testing {
namespace {

// Without a line break find gives npos, and substr then takes the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Two failed items give "A: x · B: y"; `line` shapes each message before it is joined.
template <typename Item, typename Line>
std::string joinFailed(const std::vector<Item>& items, Line line) {
  std::string joined;
  for (const auto& item : items) {
    if (item.status != RunStatus::failed) continue;
    if (!joined.empty()) joined += " · ";
    joined += item.name + ": " + line(item.message);
  }
  return joined;
}

template <typename Item>
std::int64_t countStatus(const std::vector<Item>& items, RunStatus status) {
  return std::count_if(items.begin(), items.end(), [status](const Item& item) { return item.status == status; });
}

}  // namespace

std::string_view toText(RunStatus status) {
  // Indexed by the enum's value, so the order must match the declaration of RunStatus, and a new
  // status needs its text at the same place.
  static constexpr std::array<std::string_view, 6> texts{"pending", "running", "passed", "failed", "skipped", "cancelled"};
  return texts[static_cast<std::size_t>(status)];
}

std::string summaryMessage(const StepResult& result, text::Language language) {
  if (countStatus(result.assertions, RunStatus::failed) > 0) return joinFailed(result.assertions, firstLine);
  if (countStatus(result.transfers, RunStatus::failed) > 0)
    return joinFailed(result.transfers, [](const std::string& message) { return message; });
  if (!result.messages.empty()) return result.messages.front();
  if (result.logs && !result.logs->empty()) return result.logs->back().message;
  if (!result.assertions.empty()) {
    const std::int64_t passed = countStatus(result.assertions, RunStatus::passed);
    const std::int64_t skipped = countStatus(result.assertions, RunStatus::skipped);
    // Skipped assertions leave the total: 5 with 2 skipped and 3 passed give 3 of 3, with the 2
    // named separately.
    const std::int64_t total = static_cast<std::int64_t>(result.assertions.size()) - skipped;
    text::Arguments arguments{{"passed", std::to_string(passed)}, {"total", std::to_string(total)},
                              {"skipped", std::to_string(skipped)}};
    return text::message(language, skipped > 0 ? "run.assertionsSkipped" : "run.assertions", arguments);
  }
  if (!result.transfers.empty())
    return text::plural(language, "run.transferred", countStatus(result.transfers, RunStatus::passed));
  if (result.exchange && result.exchange->response)
    return "HTTP " + std::to_string(result.exchange->response->status) + ", " +
           std::to_string(result.exchange->response->timeMs) + " ms";
  return {};
}

}  // namespace velmora::testing
