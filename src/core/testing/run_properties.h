#pragma once
// Step properties: values addressed by a step name (or #Project#, #TestSuite#, #TestCase#)
// and a property name, read and written during a run; and the runner's expansion snapshot,
// whose step references read them.
#include "core/testing/run_context.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

// The value of a step property, or nothing.
std::optional<std::string> readStepProperty(const RunContext& context, std::string_view step,
                                            std::string_view property);

// Writes a step property and reports the write; throws RunError (`run.notWritable`) for an
// address that cannot take a value.
void writeStepProperty(RunContext& context, std::string_view step, std::string_view property,
                       const std::string& value);

// The runner's snapshot for `texts`: the three scopes, system, env and the step references
// found in the texts and in the scope values.
execution::ExpansionSnapshot runSnapshot(const RunContext& context, const std::vector<std::string>& texts);

// Expands `texts` with the runner's snapshot for them.
std::vector<execution::ExpansionResult> expandForRun(const RunContext& context, const std::vector<std::string>& texts);

// A value shortened for display: white-space runs as one blank, trimmed, at most 60
// characters (57 and "…").
std::string shortForDisplay(std::string_view value);

// The first step of the running case with this name, or nothing.
const model::TestStep* findStep(const model::TestCase& testCase, std::string_view name);

}  // namespace velmora::testing
