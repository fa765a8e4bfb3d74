#pragma once
// The results of a test run: statuses, step, case and suite results and the case log. Plain
// values, kept in memory by the caller and never saved.
#include "core/requests/exchange.h"
#include "core/text/catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

enum class RunStatus { pending, running, passed, failed, skipped, cancelled };

std::string_view toText(RunStatus status);

// One assertion's verdict, parallel to the step's assertions.
struct AssertionOutcome {
  std::string name;
  std::string type;
  RunStatus status = RunStatus::skipped;  // passed, failed or skipped
  std::string message;
};

struct TransferResult {
  std::string name;
  RunStatus status = RunStatus::passed;  // passed, failed or skipped
  std::string message;
};

struct ScriptLog {
  std::string level;  // info, warn, error
  std::string message;
};

struct StepResult {
  std::string stepId;
  std::string name;
  std::string type;
  RunStatus status = RunStatus::pending;
  std::int64_t timeMs = 0;
  std::vector<std::string> messages;
  std::vector<AssertionOutcome> assertions;
  std::vector<TransferResult> transfers;
  std::optional<requests::Exchange> exchange;
  std::optional<std::vector<ScriptLog>> logs;
};

// Entries written by the case itself have an empty step id and name.
struct LogEntry {
  std::string stepId;
  std::string name;
  RunStatus status = RunStatus::passed;
  std::int64_t timeMs = 0;
  std::string message;
};

struct CaseResult {
  std::string caseId;
  std::string name;
  RunStatus status = RunStatus::pending;
  std::int64_t startedAt = 0;  // milliseconds since the epoch
  std::int64_t timeMs = 0;
  std::vector<StepResult> steps;
  std::vector<LogEntry> log;
};

struct SuiteResult {
  std::string suiteId;
  std::string name;
  RunStatus status = RunStatus::pending;
  std::int64_t timeMs = 0;
  std::vector<CaseResult> cases;
};

// The summary message of a step result (the message of its log entry).
std::string summaryMessage(const StepResult& result, text::Language language);

}  // namespace velmora::testing
