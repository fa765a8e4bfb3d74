#pragma once
// The test runner: runs a test case, a suite or one step on the run context's records,
// writes property values into them as it goes (reporting each write) and fills the results.
#include "core/testing/run_context.h"

#include <cstddef>

namespace velmora::testing {

// A case run executes at most this many steps (endless jumps end here).
inline constexpr int maxStepExecutions = 1000;

// A fresh result for the case: status `pending`, one `pending` step result per step.
CaseResult pendingCaseResult(const model::TestCase& testCase);

// The texts of a request step that a send expands: endpoint, body, parameter values, headers.
std::vector<std::string> requestTexts(const model::TestStep& step);
// What a send of the step expands: its request texts and the fields of its effective credentials
// (and WS-Security settings).
std::vector<std::string> sendTexts(const RunContext& context, const model::TestStep& step);

// The case's kept result when it still describes the case (one result per step, same steps in
// the same order), else a fresh one: after a reorder a kept result would name a step twice.
CaseResult keptOrPendingResult(const model::TestCase& testCase, const CaseResult* kept);

// Runs the context's test case into `result` (Clears the case's exchanges first).
void runCase(RunContext& context, CaseResult& result);

// The same run without waiting: it advances as its steps complete and calls `done` once at
// the end, on the thread the last step completed on. `context` and `result` must live until then.
void startCase(RunContext& context, CaseResult& result, std::function<void()> done);

// Runs the step at `position` alone into `result` (the case's last result, replaced by a fresh
// one when it no longer matches the steps); a jump is ignored and the case status stays as it was.
void runSingleStep(RunContext& context, CaseResult& result, std::size_t position);

// The step's assertions evaluated again on its kept exchange, as its run evaluated them (fields
// expanded through the runner's snapshot, schema checked), in the language of the context.
// RunError `assertions.noLastResponse` when the step is no request step or has no exchange.
std::vector<AssertionOutcome> tryAssertions(const RunContext& context, const model::TestStep& step);

// What a suite run needs for each of its cases: the exchange map of that case.
using ExchangesFor = std::function<ExchangeMap&(const std::string& caseId)>;
// Called when a case starts (its fresh result is stored at once) and when it ends.
using CaseHook = std::function<void(const CaseResult&)>;

// Runs every enabled case of `suite` in order, each with its own context sharing `signal`.
SuiteResult runSuite(model::Project& project, std::string_view environmentId, model::TestSuite& suite,
                     const RunDependencies& deps, const ExchangesFor& exchanges, const RunSignal& signal,
                     const RunObserver& observer, const CaseHook& caseStarted = {}, const CaseHook& caseEnded = {});

}  // namespace velmora::testing
