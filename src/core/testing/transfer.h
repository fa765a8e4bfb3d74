#pragma once
// Property transfers: a value read from a step property (optionally picked by XPath or
// JSONPath) written to another step property (optionally placed at a path inside it).
#include "core/testing/run_context.h"

#include <optional>
#include <string>

namespace velmora::testing {

// "#TestCase#sid", "Login › Response", with " (XPath)" or " (JSONPath)" when a path is set.
std::string endDescription(const model::TransferEnd& end);

// The source's value, or nothing; path errors throw paths::PathError.
std::optional<std::string> readSource(const RunContext& context, const model::TransferEnd& source);

// Runs one transfer; failures throw (RunError or paths::PathError) with the message.
TransferResult runTransfer(RunContext& context, const model::PropertyTransfer& transfer);

// Runs every transfer of a transfer step into the step result and sets its status.
void runTransferStep(RunContext& context, const model::TransferStep& step, StepResult& result);

// One transfer tried alone: errors become a `failed` result.
TransferResult tryTransfer(RunContext& context, const model::PropertyTransfer& transfer);

}  // namespace velmora::testing
