#include "core/testing/load_stats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace velmora::testing {
namespace {

// A count of 0 gives 0 instead of a division by zero; halves round up for positive totals, so 5
// over 2 gives 3.
std::int64_t roundedRatio(std::int64_t total, std::int64_t count) {
  return count == 0 ? 0 : std::llround(static_cast<double>(total) / static_cast<double>(count));
}

bool counted(RunStatus status) { return status == RunStatus::passed || status == RunStatus::failed; }

// What a failed step says first: its own message, else its first failed assertion or transfer.
std::string failureMessage(const StepResult& result) {
  if (!result.messages.empty()) return result.messages.front();
  for (const auto& assertion : result.assertions)
    if (assertion.status == RunStatus::failed) return assertion.name + ": " + assertion.message;
  for (const auto& transfer : result.transfers)
    if (transfer.status == RunStatus::failed) return transfer.name + ": " + transfer.message;
  return {};
}

}  // namespace

std::string_view toText(LoadStatus status) {
  switch (status) {
    case LoadStatus::running: return "running";
    case LoadStatus::cancelled: return "cancelled";
    case LoadStatus::done: return "done";
  }
  return "running";
}

namespace {

// Where the nearest rank of `fraction` stands among `n` ascending samples (n > 0).
std::size_t nearestRankIndex(std::size_t n, double fraction) {
  const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(n)));
  return std::min(n - 1, std::max<std::size_t>(rank, 1) - 1);
}

}  // namespace

std::int64_t nearestRank(const std::vector<std::int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  return sorted[nearestRankIndex(sorted.size(), fraction)];
}

std::int64_t percentile90(std::vector<std::int64_t> samples) {
  if (samples.empty()) return 0;
  const std::size_t at = nearestRankIndex(samples.size(), 0.9);
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
  return samples[at];
}

LoadCounters::LoadCounters(const model::TestCase& testCase) {
  // The order matters: completed runs are matched to these entries by index, not by id.
  for (const auto& step : testCase.steps) steps_.push_back(Step{step.id, step.name});
}

void LoadCounters::countCompleted(const CaseResult& result, double endMs) {
  const bool failed = result.status == RunStatus::failed;
  ++runs_;
  runTimeTotal_ += result.timeMs;
  if (failed) ++failedRuns_;
  const auto second = static_cast<std::size_t>(std::max(0.0, std::floor(endMs / 1000)));
  if (seconds_.size() <= second) seconds_.resize(second + 1);
  if (second >= 2) closeSecondsBefore(second - 1);
  seconds_[second].runs += 1;
  seconds_[second].total += result.timeMs;
  if (seconds_[second].samples.size() < maxSamplesPerStep) seconds_[second].samples.push_back(result.timeMs);
  if (failed) seconds_[second].errors += 1;
  // Results stand in step order, one per step of the run's copy of the case.
  for (std::size_t i = 0; i < result.steps.size() && i < steps_.size(); ++i) {
    const StepResult& stepResult = result.steps[i];
    if (!counted(stepResult.status)) continue;
    Step& step = steps_[i];
    const std::int64_t time = stepResult.timeMs;
    step.count += 1;
    step.total += time;
    step.min = std::min(step.min, time);
    step.max = std::max(step.max, time);
    step.last = time;
    if (stepResult.status == RunStatus::failed) {
      step.errors += 1;
      countError(step, stepResult);
    }
    if (step.samples.size() < maxSamplesPerStep) step.samples.push_back(time);
  }
}

void LoadCounters::closeSecondsBefore(std::size_t second) {
  for (; closedSeconds_ < second && closedSeconds_ < seconds_.size(); ++closedSeconds_) {
    Second& closing = seconds_[closedSeconds_];
    closing.p90 = percentile90(std::move(closing.samples));
    closing.samples = {};
  }
}

void LoadCounters::countError(const Step& step, const StepResult& result) {
  auto key = std::make_pair(step.name, failureMessage(result));
  auto found = errorMessages_.find(key);
  if (found != errorMessages_.end()) ++found->second;
  else if (errorMessages_.size() < maxErrorMessages) errorMessages_.emplace(std::move(key), 1);
  else ++otherErrors_;
}

LoadStats LoadCounters::publish(double elapsedMs, LoadStatus status) const {
  LoadStats stats;
  stats.status = status;
  stats.elapsedMs = std::llround(elapsedMs);
  stats.runs = runs_;
  stats.failedRuns = failedRuns_;
  stats.activeUsers = activeUsers_;
  stats.tps = elapsedMs > 0 ? static_cast<double>(runs_) / (elapsedMs / 1000) : 0;
  stats.avgRunMs = roundedRatio(runTimeTotal_, runs_);
  for (const Step& step : steps_) {
    std::vector<std::int64_t> sorted = step.samples;
    std::sort(sorted.begin(), sorted.end());
    stats.steps.push_back({step.stepId, step.name, step.count, step.errors, step.count == 0 ? 0 : step.min, step.max,
                           roundedRatio(step.total, step.count), nearestRank(sorted, 0.9), step.last,
                           nearestRank(sorted, 0.5), nearestRank(sorted, 0.95), nearestRank(sorted, 0.99),
                           static_cast<std::int64_t>(sorted.size())});
  }
  const auto lastSecond = static_cast<std::int64_t>(std::floor(std::max(0.0, elapsedMs) / 1000));
  for (std::int64_t s = 0; s <= lastSecond; ++s) {
    const auto index = static_cast<std::size_t>(s);
    if (index >= seconds_.size()) {
      stats.timeline.push_back({s, 0, 0, 0, 0});
      continue;
    }
    const Second& second = seconds_[index];
    const std::int64_t p90 = index < closedSeconds_ ? second.p90 : percentile90(second.samples);
    stats.timeline.push_back({s, second.runs, second.errors, roundedRatio(second.total, second.runs), p90});
  }
  for (const auto& [key, count] : errorMessages_) stats.errorMessages.push_back({key.first, key.second, count});
  std::stable_sort(stats.errorMessages.begin(), stats.errorMessages.end(),
                   [](const ErrorCount& a, const ErrorCount& b) { return a.count > b.count; });
  stats.otherErrors = otherErrors_;
  return stats;
}

nlohmann::ordered_json toJson(const LoadStats& stats) {
  using Json = nlohmann::ordered_json;
  Json steps = Json::array();
  for (const auto& step : stats.steps)
    steps.push_back(Json{{"stepId", step.stepId}, {"name", step.name}, {"count", step.count}, {"errors", step.errors},
                         {"min", step.min}, {"max", step.max}, {"avg", step.avg}, {"p90", step.p90}, {"last", step.last},
                         {"p50", step.p50}, {"p95", step.p95}, {"p99", step.p99}, {"samples", step.samples}});
  Json timeline = Json::array();
  for (const auto& point : stats.timeline)
    timeline.push_back(Json{{"second", point.second}, {"runs", point.runs}, {"errors", point.errors}, {"avgMs", point.avgMs},
                            {"p90Ms", point.p90Ms}});
  Json errors = Json::array();
  for (const auto& error : stats.errorMessages)
    errors.push_back(Json{{"step", error.step}, {"message", error.message}, {"count", error.count}});
  return Json{{"status", toText(stats.status)}, {"elapsedMs", stats.elapsedMs}, {"runs", stats.runs},
              {"failedRuns", stats.failedRuns}, {"activeUsers", stats.activeUsers}, {"tps", stats.tps},
              {"avgRunMs", stats.avgRunMs}, {"steps", std::move(steps)}, {"timeline", std::move(timeline)},
              {"errorMessages", std::move(errors)}, {"otherErrors", stats.otherErrors}};
}

namespace {

using Json = nlohmann::ordered_json;

template <typename T>
T member(const Json& json, const char* name, T fallback = {}) {
  if (!json.is_object() || !json.contains(name) || json[name].is_null()) return fallback;
  try {
    return json[name].get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::invalid_argument(std::string("load statistics: ") + name + " has the wrong type");
  }
}

const Json& list(const Json& json, const char* name) {
  static const Json empty = Json::array();
  if (!json.is_object() || !json.contains(name)) return empty;
  if (!json[name].is_array()) throw std::invalid_argument(std::string("load statistics: ") + name + " is no list");
  return json[name];
}

LoadStatus statusFrom(const std::string& text) {
  if (text == "cancelled") return LoadStatus::cancelled;
  if (text == "done") return LoadStatus::done;
  return LoadStatus::running;
}

}  // namespace

LoadStats loadStatsFromJson(const Json& json) {
  using I = std::int64_t;
  LoadStats stats;
  stats.status = statusFrom(member<std::string>(json, "status"));
  stats.elapsedMs = member<I>(json, "elapsedMs");
  stats.runs = member<I>(json, "runs");
  stats.failedRuns = member<I>(json, "failedRuns");
  stats.activeUsers = member<I>(json, "activeUsers");
  stats.tps = member<double>(json, "tps");
  stats.avgRunMs = member<I>(json, "avgRunMs");
  for (const Json& step : list(json, "steps"))
    stats.steps.push_back({member<std::string>(step, "stepId"), member<std::string>(step, "name"), member<I>(step, "count"),
                           member<I>(step, "errors"), member<I>(step, "min"), member<I>(step, "max"), member<I>(step, "avg"),
                           member<I>(step, "p90"), member<I>(step, "last"), member<I>(step, "p50"), member<I>(step, "p95"),
                           member<I>(step, "p99"), member<I>(step, "samples")});
  for (const Json& point : list(json, "timeline"))
    stats.timeline.push_back({member<I>(point, "second"), member<I>(point, "runs"), member<I>(point, "errors"),
                              member<I>(point, "avgMs"), member<I>(point, "p90Ms")});
  for (const Json& error : list(json, "errorMessages"))
    stats.errorMessages.push_back({member<std::string>(error, "step"), member<std::string>(error, "message"), member<I>(error, "count")});
  stats.otherErrors = member<I>(json, "otherErrors");
  return stats;
}

}  // namespace velmora::testing
