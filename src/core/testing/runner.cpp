#include "core/testing/runner.h"

#include "core/model/enums.h"
#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"
#include "core/testing/assertions.h"
#include "core/testing/run_properties.h"
#include "core/testing/transfer.h"
#include "core/text/js.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <variant>

namespace velmora::runner {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t elapsedMs(Clock::time_point start) {
  return std::llround(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

std::int64_t nowEpochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string message(const RunContext& context, std::string_view key, const text::Arguments& arguments = {}) {
  return text::message(context.deps.language, key, arguments);
}

StepResult freshResult(const model::TestStep& step, RunStatus status) {
  StepResult result;
  result.stepId = step.id;
  result.name = step.name;
  result.type = std::string(model::toText(step.type()));
  result.status = status;
  return result;
}

// What a step asks of the case loop after it ran.
using Jump = std::optional<std::size_t>;

// ---- request steps ----

template <typename List>
auto* findById(List& list, std::string_view id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
  return it == list.end() ? nullptr : &*it;
}

void addHeaderTexts(const std::vector<model::HeaderEntry>& headers, std::vector<std::string>& texts) {
  for (const auto& header : headers) {
    texts.push_back(header.name);
    texts.push_back(header.value);
  }
}

std::vector<std::string> requestTexts(const model::TestStep& step) {
  std::vector<std::string> texts;
  if (auto* soap = std::get_if<model::RequestStep>(&step.body)) {
    texts = {soap->request.endpoint, soap->request.body};
    addHeaderTexts(soap->request.headers, texts);
  } else if (auto* rest = std::get_if<model::RestRequestStep>(&step.body)) {
    texts = {rest->request.endpoint, rest->path, rest->request.body};
    for (const auto& param : rest->request.params) texts.push_back(param.value);
    addHeaderTexts(rest->request.headers, texts);
  }
  return texts;
}

// The step's assertions with their fields expanded through the runner's snapshot.
std::vector<model::Assertion> expandedAssertions(const RunContext& context, const std::vector<model::Assertion>& assertions) {
  return testing::expandAssertionFields(assertions, [&context](const std::vector<std::string>& texts) {
    std::vector<std::string> expanded;
    for (auto& result : expandForRun(context, texts)) expanded.push_back(std::move(result.text));
    return expanded;
  });
}

std::optional<std::vector<std::string>> schemaErrorsFor(const RunContext& context, const model::TestStep& step,
                                                        const requests::Exchange& exchange,
                                                        const std::vector<model::Assertion>& assertions) {
  auto* soap = std::get_if<model::RequestStep>(&step.body);
  if (!soap || !exchange.response || !context.deps.schemaErrors) return std::nullopt;
  const bool wanted = std::any_of(assertions.begin(), assertions.end(), [](const model::Assertion& a) {
    return !a.disabled && a.type == model::AssertionType::schemaCompliance;
  });
  if (!wanted) return std::nullopt;
  auto* interface = findById(context.project.interfaces, soap->interfaceId);
  auto* operation = interface ? findById(interface->operations, soap->operationId) : nullptr;
  if (!operation) return std::nullopt;
  try {
    return context.deps.schemaErrors(*interface, *operation, exchange.response->body);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void finishRequestStep(RunContext& context, const model::TestStep& step, requests::Exchange exchange,
                       const std::vector<model::Assertion>& assertions, StepResult& result) {
  context.exchanges[step.id] = exchange;
  result.exchange = exchange;
  if (!exchange.unresolved.empty()) {
    std::string names;
    for (const auto& name : exchange.unresolved) names += (names.empty() ? "${" : ", ${") + name + "}";
    result.messages.push_back(message(context, "run.unresolved", {{"names", names}}));
  }
  for (const auto& error : exchange.expansionErrors) result.messages.push_back(error);
  if (exchange.error) result.messages.insert(result.messages.begin(), *exchange.error);

  const std::vector<model::Assertion> expanded = expandedAssertions(context, assertions);
  const auto schemaErrors = schemaErrorsFor(context, step, exchange, assertions);
  result.assertions.clear();
  for (const auto& assertion : expanded) {
    if (context.deps.evaluateAssertion) {
      result.assertions.push_back(context.deps.evaluateAssertion(assertion, exchange, schemaErrors));
    } else {
      result.assertions.push_back({assertion.name, std::string(model::toText(assertion.type)), RunStatus::skipped, ""});
    }
  }
  if (exchange.error) {
    result.status = RunStatus::failed;
    return;
  }
  const bool failed = std::any_of(result.assertions.begin(), result.assertions.end(),
                                  [](const AssertionOutcome& a) { return a.status == RunStatus::failed; });
  result.status = failed ? RunStatus::failed : RunStatus::passed;
}

void runRequestStep(RunContext& context, const model::TestStep& step, StepResult& result) {
  const model::SoapInterface* interface = nullptr;
  const model::SoapOperation* operation = nullptr;
  const std::vector<model::Assertion>* assertions = nullptr;
  if (auto* soap = std::get_if<model::RequestStep>(&step.body)) {
    interface = findById(context.project.interfaces, soap->interfaceId);
    operation = interface ? findById(interface->operations, soap->operationId) : nullptr;
    if (!operation) throw RunError(message(context, "step.targetMissing"));
    assertions = &soap->assertions;
  } else {
    assertions = &std::get<model::RestRequestStep>(step.body).assertions;
  }
  if (!context.deps.send) throw RunError(message(context, "run.noSender"));
  const execution::ExpansionSnapshot snapshot = runSnapshot(context, requestTexts(step));
  SendInput input{context.project, step, interface, operation, snapshot, [&context, &result](const requests::SentRecord& sent) {
                    if (!result.exchange) result.exchange.emplace();
                    result.exchange->sent = sent;
                    if (context.observer.requestSent) context.observer.requestSent(context.testCase.id, result);
                  }};
  requests::Exchange exchange = context.deps.send(input);
  finishRequestStep(context, step, std::move(exchange), *assertions, result);
}

// ---- delay, goto ----

void runDelay(const RunContext& context, const model::DelayStep& delay, StepResult& result) {
  const double ms = std::isfinite(delay.delayMs) ? std::clamp(delay.delayMs, 0.0, 1e9) : 0.0;
  const bool cancelled = context.signal.waitFor(std::chrono::milliseconds(std::llround(ms)));
  result.status = cancelled ? RunStatus::cancelled : RunStatus::passed;
  result.messages.push_back(text::jsNumberText(delay.delayMs) + " ms gewartet");
}

bool isRequestStep(const model::TestStep& step) {
  return std::holds_alternative<model::RequestStep>(step.body) || std::holds_alternative<model::RestRequestStep>(step.body);
}

bool conditionHolds(const RunContext& context, const std::string& body, const std::string& expression) {
  const text::Language language = context.deps.language;
  const std::string label = message(context, "assert.theResponse");
  if (paths::isJsonPath(expression)) {
    const paths::Json root = paths::parseJsonText(body, language, label);
    const auto matches = context.deps.jsonPaths->matches(root, text::jsTrim(expression), language);
    return std::any_of(matches.begin(), matches.end(), [](const paths::JsonMatch& match) {
      return match.value && !match.value->is_null() && !(match.value->is_boolean() && !match.value->get<bool>());
    });
  }
  const paths::XPathResult value = paths::xpathOnText(body, expression, language, label).value;
  using K = paths::XPathResult::Kind;
  switch (value.kind) {
    case K::nodes: return !value.nodes.empty();
    case K::number: return value.number != 0 && !std::isnan(value.number);
    case K::string: return !value.string.empty();
    case K::boolean: return value.boolean;
  }
  return false;
}

Jump runGoto(const RunContext& context, const model::GotoStep& step, std::size_t position, StepResult& result) {
  const auto& steps = context.testCase.steps;
  const requests::Exchange* previous = nullptr;
  for (std::size_t i = position; i-- > 0 && !previous;) {
    if (!isRequestStep(steps[i])) continue;
    auto it = context.exchanges.find(steps[i].id);
    if (it != context.exchanges.end()) previous = &it->second;
  }
  if (!previous || !previous->response) throw RunError(message(context, "run.noPrevResponse"));
  const std::string& body = previous->response->body;
  for (const auto& condition : step.conditions) {
    if (!conditionHolds(context, body, condition.expression)) continue;
    auto target = std::find_if(steps.begin(), steps.end(), [&](const model::TestStep& s) { return s.name == condition.targetStep; });
    if (target == steps.end()) throw RunError(message(context, "run.gotoMissing", {{"name", condition.targetStep}}));
    result.status = RunStatus::passed;
    result.messages.push_back(message(context, "run.gotoMatch", {{"name", condition.name}, {"target", condition.targetStep}}));
    return static_cast<std::size_t>(target - steps.begin());
  }
  result.status = RunStatus::passed;
  result.messages.push_back(message(context, "run.gotoNone"));
  return std::nullopt;
}

// ---- script steps ----

std::map<std::string, execution::StepView, std::less<>> stepViews(const RunContext& context) {
  std::map<std::string, execution::StepView, std::less<>> views;
  for (const auto& step : context.testCase.steps) {
    execution::StepView view;
    if (isRequestStep(step)) {
      auto* soap = std::get_if<model::RequestStep>(&step.body);
      view.request = soap ? soap->request.body : std::get<model::RestRequestStep>(step.body).request.body;
      if (auto it = context.exchanges.find(step.id); it != context.exchanges.end()) {
        if (it->second.sent) view.rawRequest = it->second.sent->body;
        if (const auto& response = it->second.response) {
          view.response = response->body;
          view.status = response->status;
          view.timeMs = static_cast<double>(response->timeMs);
        }
      }
    } else if (auto* properties = std::get_if<model::PropertiesStep>(&step.body)) {
      view.properties.emplace();
      for (const auto& property : properties->properties) view.properties->try_emplace(property.name, property.value);
    } else if (auto it = context.scriptResults.find(step.id); it != context.scriptResults.end()) {
      view.properties = execution::ValueMap{{"result", it->second}};
    } else {
      continue;
    }
    views.insert_or_assign(step.name, std::move(view));
  }
  return views;
}

void runScript(RunContext& context, const model::TestStep& step, const model::ScriptStep& script, StepResult& result) {
  if (script.language == model::ScriptLanguage::groovy || !context.deps.runScript) {
    result.status = RunStatus::skipped;
    result.messages.push_back(message(context, script.language == model::ScriptLanguage::groovy ? "run.groovy" : "run.noScripts"));
    return;
  }
  execution::ScriptRequest request;
  request.kind = "test";
  request.code = script.script;
  request.snapshot = runSnapshot(context, {script.script});
  request.steps = stepViews(context);
  request.language = "javascript";
  const execution::ScriptOutcome outcome = context.deps.runScript(request);
  for (const auto& change : outcome.changes) writeStepProperty(context, "#" + change.scope + "#", change.name, change.value);
  result.logs.emplace();
  for (const auto& line : outcome.logs) result.logs->push_back({line.level, line.message});
  if (outcome.result) {
    context.scriptResults.insert_or_assign(step.id, *outcome.result);
    result.messages.push_back("Ergebnis: " + shortForDisplay(*outcome.result));
  }
  if (outcome.error) {
    result.status = RunStatus::failed;
    result.messages.insert(result.messages.begin(), *outcome.error);
    return;
  }
  result.status = RunStatus::passed;
  if (!outcome.changes.empty())
    result.messages.push_back(text::plural(context.deps.language, "run.changes", static_cast<std::int64_t>(outcome.changes.size())));
}

// ---- one step ----

Jump runStepBody(RunContext& context, const model::TestStep& step, std::size_t position, StepResult& result) {
  if (step.disabled) {
    result.status = RunStatus::skipped;
    result.messages.push_back(message(context, "run.stepDisabled"));
    return std::nullopt;
  }
  return std::visit(
      [&](const auto& body) -> Jump {
        using T = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<T, model::RequestStep> || std::is_same_v<T, model::RestRequestStep>) {
          runRequestStep(context, step, result);
        } else if constexpr (std::is_same_v<T, model::TransferStep>) {
          runTransferStep(context, body, result);
        } else if constexpr (std::is_same_v<T, model::PropertiesStep>) {
          result.status = RunStatus::passed;
        } else if constexpr (std::is_same_v<T, model::DelayStep>) {
          runDelay(context, body, result);
        } else if constexpr (std::is_same_v<T, model::GotoStep>) {
          return runGoto(context, body, position, result);
        } else {
          runScript(context, step, body, result);
        }
        return std::nullopt;
      },
      step.body);
}

// Runs the step at `position` into the case result; its status and the jump go back.
std::pair<RunStatus, Jump> runStepAt(RunContext& context, CaseResult& caseResult, std::size_t position) {
  // A copy: the step's own writes (a transfer into its case) must not pull the record away.
  const model::TestStep step = context.testCase.steps[position];
  if (caseResult.steps.size() <= position) caseResult.steps.resize(position + 1);
  caseResult.steps[position] = freshResult(step, RunStatus::running);
  if (context.observer.stepStarted) context.observer.stepStarted(caseResult, position);
  const Clock::time_point start = Clock::now();
  StepResult result = freshResult(step, RunStatus::running);
  Jump jump;
  try {
    jump = runStepBody(context, step, position, result);
  } catch (const std::exception& error) {
    result.status = RunStatus::failed;
    result.messages.push_back(error.what());
    jump.reset();
  }
  if (result.status == RunStatus::running) result.status = RunStatus::passed;
  result.timeMs = elapsedMs(start);
  caseResult.log.push_back({step.id, step.name, result.status, result.timeMs, summaryMessage(result, context.deps.language)});
  caseResult.steps[position] = std::move(result);
  if (context.observer.stepFinished) context.observer.stepFinished(caseResult, position);
  return {caseResult.steps[position].status, jump};
}

void skipOrCancelFrom(CaseResult& result, std::size_t from, RunStatus status, bool onlyPending) {
  for (std::size_t i = from; i < result.steps.size(); ++i)
    if (!onlyPending || result.steps[i].status == RunStatus::pending) result.steps[i].status = status;
}

}  // namespace

CaseResult pendingCaseResult(const model::TestCase& testCase) {
  CaseResult result;
  result.caseId = testCase.id;
  result.name = testCase.name;
  for (const auto& step : testCase.steps) result.steps.push_back(freshResult(step, RunStatus::pending));
  return result;
}

void runCase(RunContext& context, CaseResult& result) {
  context.exchanges.clear();
  context.scriptResults.clear();
  const Clock::time_point start = Clock::now();
  result.status = RunStatus::running;
  result.startedAt = nowEpochMs();
  result.log.clear();
  result.steps = pendingCaseResult(context.testCase).steps;
  std::size_t position = 0;
  int executions = 0;
  bool failed = false;
  while (position < context.testCase.steps.size()) {
    if (context.signal.cancelled()) {
      skipOrCancelFrom(result, position, RunStatus::cancelled, true);
      result.status = RunStatus::cancelled;
      break;
    }
    if (++executions > maxStepExecutions) {
      result.log.push_back({"", "", RunStatus::failed, 0,
                            message(context, "run.tooMany", {{"n", std::to_string(maxStepExecutions)}})});
      failed = true;
      break;
    }
    const auto [status, jump] = runStepAt(context, result, position);
    if (status == RunStatus::failed) {
      failed = true;
      if (context.testCase.abortOnError) {
        skipOrCancelFrom(result, position + 1, RunStatus::skipped, false);
        result.log.push_back({"", "", RunStatus::failed, 0, message(context, "run.aborted")});
        break;
      }
    }
    position = jump ? *jump : position + 1;
  }
  // A cancel during the last step (a delay cut short) still cancels the case.
  if (result.status != RunStatus::cancelled && context.signal.cancelled() && !failed &&
      std::any_of(result.steps.begin(), result.steps.end(), [](const StepResult& s) { return s.status == RunStatus::cancelled; }))
    result.status = RunStatus::cancelled;
  if (result.status != RunStatus::cancelled) result.status = failed ? RunStatus::failed : RunStatus::passed;
  result.timeMs = elapsedMs(start);
}

void runSingleStep(RunContext& context, CaseResult& result, std::size_t position) {
  if (position >= context.testCase.steps.size()) return;
  if (result.steps.size() != context.testCase.steps.size()) result = pendingCaseResult(context.testCase);
  runStepAt(context, result, position);
}

SuiteResult runSuite(model::Project& project, std::string_view environmentId, model::TestSuite& suite,
                     const RunDependencies& deps, const ExchangesFor& exchanges, const RunSignal& signal,
                     const RunObserver& observer, const CaseHook& caseStarted, const CaseHook& caseEnded) {
  const Clock::time_point start = Clock::now();
  SuiteResult result;
  result.suiteId = suite.id;
  result.name = suite.name;
  result.status = RunStatus::running;
  for (std::size_t i = 0; i < suite.testCases.size(); ++i) {
    if (signal.cancelled()) break;
    model::TestCase& testCase = suite.testCases[i];
    if (testCase.disabled) continue;
    RunContext context{project, std::string(environmentId), suite, testCase, deps, exchanges(testCase.id), signal, observer, {}};
    CaseResult caseResult = pendingCaseResult(testCase);
    if (caseStarted) caseStarted(caseResult);
    runCase(context, caseResult);
    if (caseEnded) caseEnded(caseResult);
    result.cases.push_back(std::move(caseResult));
  }
  const bool anyFailed = std::any_of(result.cases.begin(), result.cases.end(),
                                     [](const CaseResult& c) { return c.status == RunStatus::failed; });
  result.status = signal.cancelled() ? RunStatus::cancelled : anyFailed ? RunStatus::failed : RunStatus::passed;
  result.timeMs = elapsedMs(start);
  return result;
}

}  // namespace velmora::runner
