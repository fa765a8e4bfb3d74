#pragma once
// The statistics of a load test: the working counters the virtual users fill and the plain
// record published from them (per step, per second of the timeline, for the whole test).
#include "core/model/records.h"
#include "core/testing/run_records.h"

#include <cstdint>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velmora::testing {

enum class LoadStatus { running, cancelled, done };

std::string_view toText(LoadStatus status);

struct StepStats {
  std::string stepId;
  std::string name;
  std::int64_t count = 0;
  std::int64_t errors = 0;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t avg = 0;
  std::int64_t p90 = 0;
  std::int64_t last = 0;
  // By nearest rank over the kept samples, like p90.
  std::int64_t p50 = 0;
  std::int64_t p95 = 0;
  std::int64_t p99 = 0;
  std::int64_t samples = 0;  // times kept for the percentiles (at most maxSamplesPerStep)
  bool operator==(const StepStats&) const = default;
};

struct TimelinePoint {
  std::int64_t second = 0;
  std::int64_t runs = 0;
  std::int64_t errors = 0;
  std::int64_t avgMs = 0;
  std::int64_t p90Ms = 0;  // of the run times of that second (0 without runs)
  bool operator==(const TimelinePoint&) const = default;
};

// Failed steps with the same message, counted.
struct ErrorCount {
  std::string step;
  std::string message;
  std::int64_t count = 0;
  bool operator==(const ErrorCount&) const = default;
};

struct LoadStats {
  LoadStatus status = LoadStatus::running;
  std::int64_t elapsedMs = 0;
  std::int64_t runs = 0;
  std::int64_t failedRuns = 0;
  std::int64_t activeUsers = 0;
  double tps = 0;
  std::int64_t avgRunMs = 0;
  std::vector<StepStats> steps;
  std::vector<TimelinePoint> timeline;
  std::vector<ErrorCount> errorMessages;  // most frequent first
  std::int64_t otherErrors = 0;           // failed steps past maxErrorMessages distinct messages
};

// Distinct failure messages kept per load test; later new ones only count in `otherErrors`.
inline constexpr std::size_t maxErrorMessages = 100;

// Step times kept per step for the percentile; later times still count for the rest.
inline constexpr std::size_t maxSamplesPerStep = 100000;

// The 90th percentile by nearest rank (0 without samples). Takes its own copy to sort.
std::int64_t percentile90(std::vector<std::int64_t> samples);
// The element at min(n − 1, ceil(fraction × n) − 1) of ascending `sorted` (0 when empty).
std::int64_t nearestRank(const std::vector<std::int64_t>& sorted, double fraction);

// The working counters of one load test. Not synchronised: the caller holds its lock.
class LoadCounters {
 public:
  explicit LoadCounters(const model::TestCase& testCase);

  std::int64_t startedRuns() const { return startedRuns_; }
  void countStarted() { ++startedRuns_; }
  void userActive(bool active) { activeUsers_ += active ? 1 : -1; }
  // A completed (not cancelled) run that ended `endMs` after the start.
  void countCompleted(const CaseResult& result, double endMs);

  LoadStats publish(double elapsedMs, LoadStatus status) const;

 private:
  struct Step {
    std::string stepId;
    std::string name;
    std::int64_t count = 0;
    std::int64_t errors = 0;
    std::int64_t total = 0;
    std::int64_t min = INT64_MAX;
    std::int64_t max = 0;
    std::int64_t last = 0;
    std::vector<std::int64_t> samples;
  };
  struct Second {
    std::int64_t runs = 0;
    std::int64_t errors = 0;
    std::int64_t total = 0;
    std::vector<std::int64_t> samples;  // run times, at most maxSamplesPerStep, until the second is closed
    std::int64_t p90 = 0;               // once closed
  };
  // Seconds two behind the newest get their p90 and drop their samples, so a long test keeps
  // the times of two seconds only (runs land in the second they end in, give or take a moment).
  void closeSecondsBefore(std::size_t second);
  std::size_t closedSeconds_ = 0;
  void countError(const Step& step, const StepResult& result);
  std::vector<Step> steps_;
  std::vector<Second> seconds_;
  std::int64_t runs_ = 0;
  std::int64_t startedRuns_ = 0;
  std::int64_t failedRuns_ = 0;
  std::int64_t runTimeTotal_ = 0;
  std::int64_t activeUsers_ = 0;
  std::map<std::pair<std::string, std::string>, std::int64_t> errorMessages_;  // (step, message) → count
  std::int64_t otherErrors_ = 0;
};

nlohmann::ordered_json toJson(const LoadStats& stats);
// The record back from its JSON (as the page keeps it); members it lacks stay 0. Throws
// std::invalid_argument for a member of the wrong type.
LoadStats loadStatsFromJson(const nlohmann::ordered_json& json);

}  // namespace velmora::testing
