/*
 * Gathers finished runs into totals and turns them into a plain snapshot that can be written as
 * JSON. Counting only adds to run totals, per-second buckets and per-step figures; averages, the
 * rate and percentiles are worked out on publishing. Publishing leaves the counters unchanged, so
 * it can be repeated during a test, and each snapshot covers the time from the start.
 */
#include "core/testing/load_stats.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace velmora::runner {
namespace {

// A count of 0 gives 0 instead of a division by zero; halves round up for positive totals, so 5
// over 2 gives 3.
std::int64_t roundedRatio(std::int64_t total, std::int64_t count) {
  return count == 0 ? 0 : std::llround(static_cast<double>(total) / static_cast<double>(count));
}

bool counted(RunStatus status) { return status == RunStatus::passed || status == RunStatus::failed; }

}  // namespace

std::string_view toText(LoadStatus status) {
  switch (status) {
    case LoadStatus::running: return "running";
    case LoadStatus::cancelled: return "cancelled";
    case LoadStatus::done: return "done";
  }
  return "running";
}

std::int64_t percentile90(std::vector<std::int64_t> samples) {
  if (samples.empty()) return 0;
  const std::size_t n = samples.size();
  // The rank counts from 1: 15 samples give ceil(13.5) = 14, so index 13.
  const auto rank = static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(n)));
  const std::size_t at = std::min(n - 1, rank - 1);
  // Puts at `at` the value a full sort would put there, without sorting the rest.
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
  // A run belongs wholly to the second it ended in: 2300 ms goes to bucket 2, and the resize fills
  // skipped seconds with zeros.
  const auto second = static_cast<std::size_t>(std::max(0.0, std::floor(endMs / 1000)));
  if (seconds_.size() <= second) seconds_.resize(second + 1);
  seconds_[second].runs += 1;
  seconds_[second].total += result.timeMs;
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
    if (stepResult.status == RunStatus::failed) step.errors += 1;
    // Once the cap is reached, the percentile describes the earliest samples only.
    if (step.samples.size() < maxSamplesPerStep) step.samples.push_back(time);
  }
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
    // The working minimum starts at INT64_MAX so that the first time replaces it; an uncounted
    // step shows 0 instead.
    stats.steps.push_back({step.stepId, step.name, step.count, step.errors, step.count == 0 ? 0 : step.min, step.max,
                           roundedRatio(step.total, step.count), percentile90(step.samples), step.last});
  }
  // The current, unfinished second is included: 2500 ms gives points 0, 1 and 2, with zeros where
  // no run ended.
  const auto lastSecond = static_cast<std::int64_t>(std::floor(std::max(0.0, elapsedMs) / 1000));
  for (std::int64_t s = 0; s <= lastSecond; ++s) {
    const auto index = static_cast<std::size_t>(s);
    const Second second = index < seconds_.size() ? seconds_[index] : Second{};
    stats.timeline.push_back({s, second.runs, second.errors, roundedRatio(second.total, second.runs)});
  }
  return stats;
}

nlohmann::ordered_json toJson(const LoadStats& stats) {
  using Json = nlohmann::ordered_json;
  Json steps = Json::array();
  for (const auto& step : stats.steps)
    steps.push_back(Json{{"stepId", step.stepId}, {"name", step.name}, {"count", step.count}, {"errors", step.errors},
                         {"min", step.min}, {"max", step.max}, {"avg", step.avg}, {"p90", step.p90}, {"last", step.last}});
  Json timeline = Json::array();
  for (const auto& point : stats.timeline)
    timeline.push_back(Json{{"second", point.second}, {"runs", point.runs}, {"errors", point.errors}, {"avgMs", point.avgMs}});
  return Json{{"status", toText(stats.status)}, {"elapsedMs", stats.elapsedMs}, {"runs", stats.runs},
              {"failedRuns", stats.failedRuns}, {"activeUsers", stats.activeUsers}, {"tps", stats.tps},
              {"avgRunMs", stats.avgRunMs}, {"steps", std::move(steps)}, {"timeline", std::move(timeline)}};
}

}  // namespace velmora::runner
