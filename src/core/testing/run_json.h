#pragma once
// The run results as the page's JSON (field names of the records; optional fields left out).
#include "core/testing/run_context.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora::testing {

using Json = nlohmann::ordered_json;

Json toJson(const AssertionOutcome& outcome);
Json toJson(const TransferResult& result);
Json toJson(const StepResult& result);
Json toJson(const LogEntry& entry);
Json toJson(const CaseResult& result);
Json toJson(const SuiteResult& result);
Json toJson(const PropertyWrite& write);

}  // namespace velmora::testing
