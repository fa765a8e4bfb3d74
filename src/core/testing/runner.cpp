#include "core/testing/runner.h"

#include "core/model/enums.h"
#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"
#include "core/requests/auth.h"
#include "core/requests/send.h"
#include "core/requests/wss.h"
#include "core/testing/assertions.h"
#include "core/testing/contract.h"
#include "core/testing/run_properties.h"
#include "core/testing/transfer.h"
#include "core/text/js.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <variant>

namespace velmora::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t elapsedMs(Clock::time_point start) {
  // Rounds to the nearest millisecond, so 1.6 ms counts as 2 and 0.4 ms as 0.
  return std::llround(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
}

std::int64_t nowEpochMs() {
  // Wall-clock time, used for the start stamp only; durations come from the steady clock, which
  // does not jump when the system time is set.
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
  // The result points into the list, so it is valid only while the list is not resized. With
  // duplicate ids the first entry wins.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
  return it == list.end() ? nullptr : &*it;
}

void addHeaderTexts(const std::vector<model::HeaderEntry>& headers, std::vector<std::string>& texts) {
  for (const auto& header : headers) {
    texts.push_back(header.name);
    texts.push_back(header.value);
  }
}


// Texts without a placeholder expand to themselves, so they need no snapshot: building one
// copies every scope, the system values and the environment, per request.
execution::ExpansionSnapshot sendSnapshot(const RunContext& context, const model::TestStep& step) {
  const std::vector<std::string> texts = sendTexts(context, step);
  const bool placeholders = std::any_of(texts.begin(), texts.end(),
                                        [](const std::string& text) { return text.find("${") != std::string::npos; });
  return placeholders ? runSnapshot(context, texts) : execution::ExpansionSnapshot{};
}

// The step's assertions with their fields expanded through the runner's snapshot.
std::vector<model::Assertion> expandedAssertions(const RunContext& context, const std::vector<model::Assertion>& assertions) {
  // The callback returns one text per field in the order received, which is how the expanded texts
  // find their way back to their fields.
  return testing::expandAssertionFields(assertions, [&context](const std::vector<std::string>& texts) {
    std::vector<std::string> expanded;
    for (auto& result : expandForRun(context, texts)) expanded.push_back(std::move(result.text));
    return expanded;
  });
}

bool checksDescription(const model::Assertion& a) {
  return !a.disabled && (a.type == model::AssertionType::schemaCompliance || a.type == model::AssertionType::contract);
}

std::optional<std::vector<std::string>> schemaErrorsFor(const RunContext& context, const model::TestStep& step,
                                                        const requests::Exchange& exchange,
                                                        const std::vector<model::Assertion>& assertions) {
  if (auto* rest = std::get_if<model::RestRequestStep>(&step.body)) {
    const bool wanted = std::any_of(assertions.begin(), assertions.end(), [](const model::Assertion& a) {
      return !a.disabled && a.type == model::AssertionType::contract;
    });
    return wanted ? testing::stepContractErrors(context.project, *rest, exchange, context.deps.language) : std::nullopt;
  }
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

// Every assertion of the step, in order, on the exchange: fields expanded, schema checked.
std::vector<AssertionOutcome> evaluateAssertions(const RunContext& context, const model::TestStep& step,
                                                 const requests::Exchange& exchange,
                                                 const std::vector<model::Assertion>& assertions) {
  const std::vector<model::Assertion> expanded = expandedAssertions(context, assertions);
  const auto schemaErrors = schemaErrorsFor(context, step, exchange, assertions);
  std::vector<AssertionOutcome> outcomes;
  for (const auto& assertion : expanded) {
    if (context.deps.evaluateAssertion) {
      outcomes.push_back(context.deps.evaluateAssertion(assertion, exchange, schemaErrors));
    } else {
      outcomes.push_back({assertion.name, std::string(model::toText(assertion.type)), RunStatus::skipped, ""});
    }
  }
  return outcomes;
}

void finishRequestStep(RunContext& context, const model::TestStep& step, requests::Exchange answered,
                       const std::vector<model::Assertion>& assertions, StepResult& result) {
  // Kept once for later steps; the step result gets the one copy.
  const requests::Exchange& exchange = context.exchanges[step.id] = std::move(answered);
  if (context.stepExchanges) result.exchange = exchange;
  if (!exchange.unresolved.empty()) {
    std::string names;
    for (const auto& name : exchange.unresolved) names += (names.empty() ? "${" : ", ${") + name + "}";
    result.messages.push_back(message(context, "run.unresolved", {{"names", names}}));
  }
  for (const auto& error : exchange.expansionErrors) result.messages.push_back(error);
  if (exchange.error) result.messages.insert(result.messages.begin(), *exchange.error);

  result.assertions = evaluateAssertions(context, step, exchange, assertions);
  if (exchange.error) {
    result.status = RunStatus::failed;
    return;
  }
  const bool failed = std::any_of(result.assertions.begin(), result.assertions.end(),
                                  [](const AssertionOutcome& a) { return a.status == RunStatus::failed; });
  result.status = failed ? RunStatus::failed : RunStatus::passed;
}

// What a request step sends with, resolved before the send.
struct RequestTarget {
  // Interface and operation stay null for a REST step.
  const model::SoapInterface* interface = nullptr;
  const model::SoapOperation* operation = nullptr;
  const std::vector<model::Assertion>* assertions = nullptr;
};

// The pointers lead into the project and into `step`, so both must outlive the send. Both errors
// are thrown before anything goes out.
RequestTarget requestTarget(const RunContext& context, const model::TestStep& step) {
  RequestTarget target;
  if (auto* soap = std::get_if<model::RequestStep>(&step.body)) {
    target.interface = findById(context.project.interfaces, soap->interfaceId);
    target.operation = target.interface ? findById(target.interface->operations, soap->operationId) : nullptr;
    if (!target.operation) throw RunError(message(context, "step.targetMissing"));
    target.assertions = &soap->assertions;
  } else {
    target.assertions = &std::get<model::RestRequestStep>(step.body).assertions;
  }
  if (!context.deps.send && !context.deps.sendAsync) throw RunError(message(context, "run.noSender"));
  return target;
}

SendInput sendInput(RunContext& context, const model::TestStep& step, const RequestTarget& target,
                    const execution::ExpansionSnapshot& snapshot, StepResult& result) {
  // With nobody to look at the sent record, the callback stays empty and no copy of the record is
  // made.
  if (!context.stepExchanges && !context.observer.requestSent)
    return SendInput{context.project, step, target.interface, target.operation, snapshot, {}};
  return SendInput{context.project, step, target.interface, target.operation, snapshot,
                   [&context, &result](const requests::SentRecord& sent) {
                     // The callback writes through a reference to the step's result while the send
                     // is under way, so the result must stay in place until the answer has
                     // arrived.
                     if (!result.exchange) result.exchange.emplace();
                     result.exchange->sent = sent;
                     if (context.observer.requestSent) context.observer.requestSent(context.testCase.id, result);
                   }};
}

void runRequestStep(RunContext& context, const model::TestStep& step, StepResult& result) {
  const RequestTarget target = requestTarget(context, step);
  const execution::ExpansionSnapshot snapshot = sendSnapshot(context, step);
  requests::Exchange exchange = context.deps.send(sendInput(context, step, target, snapshot, result));
  finishRequestStep(context, step, std::move(exchange), *target.assertions, result);
}

// ---- delay, goto ----

std::chrono::milliseconds delayOf(const model::DelayStep& delay) {
  // The finite check has to come first, because clamp lets NaN through and rounding it gives no
  // defined number. NaN and infinity become 0, -5 becomes 0, 12.5 becomes 13, and the upper bound
  // keeps the value within the range of the duration type.
  const double ms = std::isfinite(delay.delayMs) ? std::clamp(delay.delayMs, 0.0, 1e9) : 0.0;
  return std::chrono::milliseconds(std::llround(ms));
}

// Shared by the blocking wait and the timer, so a delay ends with the same status and message
// either way.
void delayEnded(const model::DelayStep& delay, bool cancelled, StepResult& result) {
  result.status = cancelled ? RunStatus::cancelled : RunStatus::passed;
  result.messages.push_back(text::jsNumberText(delay.delayMs) + " ms gewartet");
}

void runDelay(const RunContext& context, const model::DelayStep& delay, StepResult& result) {
  // Blocks the calling thread; a cancel of the run wakes it before the time is up.
  delayEnded(delay, context.signal.waitFor(delayOf(delay)), result);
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
    // One match that is neither null nor false is enough. Matches of null, false and 0 therefore
    // hold because of the 0, and an empty string holds too, unlike in the XPath branch below.
    return std::any_of(matches.begin(), matches.end(), [](const paths::JsonMatch& match) {
      return match.value && !match.value->is_null() && !(match.value->is_boolean() && !match.value->get<bool>());
    });
  }
  const paths::XPathResult value = paths::xpathOnText(body, expression, language, label).value;
  using K = paths::XPathResult::Kind;
  // XPath values follow the usual boolean conversion: a node set holds when it has nodes, a number
  // when it is neither 0 nor NaN, a string when it is not empty.
  switch (value.kind) {
    case K::nodes: return !value.nodes.empty();
    case K::number: return value.number != 0 && !std::isnan(value.number);
    case K::string: return !value.string.empty();
    case K::boolean: return value.boolean;
  }
  // A kind not handled above counts as a condition that does not hold.
  return false;
}

Jump runGoto(const RunContext& context, const model::GotoStep& step, std::size_t position, StepResult& result) {
  const auto& steps = context.testCase.steps;
  const requests::Exchange* previous = nullptr;
  // Walks back from the step before this one, by place in the case and not by order of execution.
  // From position 3 it looks at 2, 1 and 0; if the request at 2 has no exchange and the one at 0
  // has, the latter is used. At position 0 the loop does not run and the step fails.
  for (std::size_t i = position; i-- > 0 && !previous;) {
    if (!isRequestStep(steps[i])) continue;
    auto it = context.exchanges.find(steps[i].id);
    if (it != context.exchanges.end()) previous = &it->second;
  }
  // The nearest exchange decides: if it ended without a response, no earlier one is tried.
  if (!previous || !previous->response) throw RunError(message(context, "run.noPrevResponse"));
  const std::string& body = previous->response->body;
  // Conditions are tried in order and the first that holds wins; the rest are not evaluated.
  for (const auto& condition : step.conditions) {
    if (!conditionHolds(context, body, condition.expression)) continue;
    // Steps are found by name, so of two with the same name the first is the target. It may lie
    // before this step, which makes a loop that only the limit on step executions or a cancel ends
    // if the condition keeps holding.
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
      // The body as written in the project, with its placeholders; the body that was really sent
      // goes into rawRequest below.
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
      // try_emplace keeps the first value when a property name occurs twice.
      for (const auto& property : properties->properties) view.properties->try_emplace(property.name, property.value);
    } else if (auto it = context.scriptResults.find(step.id); it != context.scriptResults.end()) {
      // A script step that has already returned a value in this run shows it as a single property
      // named "result".
      view.properties = execution::ValueMap{{"result", it->second}};
    } else {
      // Steps with nothing to show, such as delays, gotos and scripts without a result so far, are
      // left out of the map.
      continue;
    }
    // Views are keyed by step name, so a later step replaces an earlier one of the same name.
    views.insert_or_assign(step.name, std::move(view));
  }
  return views;
}

// The latest request step before `step` that was sent in this run: what `pm.request` and
// `pm.response` show.
const requests::Exchange* latestExchange(const RunContext& context, const model::TestStep& step) {
  const auto& steps = context.testCase.steps;
  auto at = std::find_if(steps.begin(), steps.end(), [&](const model::TestStep& s) { return s.id == step.id; });
  for (auto it = at; it != steps.begin();) {
    --it;
    if (!isRequestStep(*it)) continue;
    if (auto found = context.exchanges.find(it->id); found != context.exchanges.end()) return &found->second;
  }
  return nullptr;
}

void addExchangeViews(const RunContext& context, const model::TestStep& step, execution::ScriptRequest& request) {
  const requests::Exchange* exchange = latestExchange(context, step);
  if (!exchange) return;
  if (const auto& sent = exchange->sent) request.sent = execution::SentView{sent->method, sent->url, sent->headers, sent->body};
  if (const auto& response = exchange->response) {
    request.response = execution::ResponseView{response->status, response->statusText, response->headers, response->body,
                                               static_cast<double>(response->timeMs)};
  }
}

RunStatus testStatus(const std::string& status) {
  return status == "passed" ? RunStatus::passed : status == "failed" ? RunStatus::failed : RunStatus::skipped;
}

// Each `pm.test` is an outcome of its own, and a line of the step's log (which the script
// step's view shows); any failed one fails the step.
bool addScriptTests(const RunContext& context, const execution::ScriptOutcome& outcome, StepResult& result) {
  std::int64_t failed = 0;
  for (const auto& test : outcome.tests) {
    result.assertions.push_back({test.name, "script", testStatus(test.status), test.message});
    failed += test.status == "failed";
    const std::string key = "script.test." + test.status;
    const std::string level = test.status == "failed" ? "error" : "info";
    if (result.logs) result.logs->push_back({level, message(context, key, {{"name", test.name}, {"message", test.message}})});
  }
  if (failed > 0)
    result.messages.push_back(message(context, "script.testsFailed", {{"failed", std::to_string(failed)},
                                                                      {"total", std::to_string(outcome.tests.size())}}));
  return failed > 0;
}

// A script that reads the current OAuth 2.0 token finds the project's in its snapshot; a token
// that cannot be had leaves the scope unresolved and says why in the step's messages.
void withTokenScope(const RunContext& context, const std::string& code, execution::ExpansionSnapshot& snapshot,
                    StepResult& result) {
  if (!context.deps.tokenScope || code.find(std::string("#") + requests::tokenScopeName + "#") == std::string::npos) return;
  const auto settings = requests::tokenSettings(std::nullopt, context.project.auth);
  if (!settings) return;
  auto scope = context.deps.tokenScope(*settings, snapshot, context.project.id);
  if (auto* reason = std::get_if<std::string>(&scope)) result.messages.push_back(*reason);
  else snapshot.scopes[requests::tokenScopeName] = std::move(std::get<execution::ValueMap>(scope));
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
  withTokenScope(context, script.script, request.snapshot, result);
  request.steps = stepViews(context);
  request.language = "javascript";
  addExchangeViews(context, step, request);
  const execution::ScriptOutcome outcome = context.deps.runScript(request);
  for (const auto& change : outcome.changes) writeStepProperty(context, "#" + change.scope + "#", change.name, change.value);
  result.logs.emplace();
  for (const auto& line : outcome.logs) result.logs->push_back({line.level, line.message});
  if (outcome.result) {
    context.scriptResults.insert_or_assign(step.id, *outcome.result);
    result.messages.push_back("Ergebnis: " + shortForDisplay(*outcome.result));
  }
  const bool testsFailed = addScriptTests(context, outcome, result);
  if (outcome.error) {
    result.status = RunStatus::failed;
    result.messages.insert(result.messages.begin(), *outcome.error);
    return;
  }
  result.status = testsFailed ? RunStatus::failed : RunStatus::passed;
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
  // Only a goto returns a jump. A properties step has nothing to do, as its values are read
  // straight from the case, and the last branch takes every type not named before, so a new step
  // type needs its own branch.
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

// A step under way: its own copy (the step's writes, a transfer into its case, must not pull
// the record away), its result so far and its start.
struct StepRun {
  model::TestStep step;
  StepResult result;
  Clock::time_point start;
};

StepRun beginStep(RunContext& context, CaseResult& caseResult, std::size_t position) {
  StepRun run{context.testCase.steps[position], {}, {}};
  if (caseResult.steps.size() <= position) caseResult.steps.resize(position + 1);
  // Overwrites the outcome of an earlier pass when a goto has led back here. The body writes to
  // the separate record in `run`, which replaces this one when the step ends.
  caseResult.steps[position] = freshResult(run.step, RunStatus::running);
  if (context.observer.stepStarted) context.observer.stepStarted(caseResult, position);
  run.result = freshResult(run.step, RunStatus::running);
  // The clock starts after the observer has returned, so its time is not charged to the step.
  run.start = Clock::now();
  return run;
}

// Messages gathered before the throw are kept, and the error text follows them.
void stepFailed(StepRun& run, const std::exception& error) {
  run.result.status = RunStatus::failed;
  run.result.messages.push_back(error.what());
}

RunStatus endStep(RunContext& context, CaseResult& caseResult, std::size_t position, StepRun& run) {
  StepResult& result = run.result;
  // A body that returned without setting a status counts as passed.
  if (result.status == RunStatus::running) result.status = RunStatus::passed;
  result.timeMs = elapsedMs(run.start);
  // The log line must be built before the move below empties the result it reads.
  caseResult.log.push_back({run.step.id, run.step.name, result.status, result.timeMs, summaryMessage(result, context.deps.language)});
  caseResult.steps[position] = std::move(result);
  if (context.observer.stepFinished) context.observer.stepFinished(caseResult, position);
  return caseResult.steps[position].status;
}

// Runs the step at `position` into the case result; its status and the jump go back.
std::pair<RunStatus, Jump> runStepAt(RunContext& context, CaseResult& caseResult, std::size_t position) {
  // Blocking way to run one step, without the machine below: no offloading, no timer and no
  // asynchronous sender.
  StepRun run = beginStep(context, caseResult, position);
  Jump jump;
  try {
    jump = runStepBody(context, run.step, position, run.result);
  } catch (const std::exception& error) {
    stepFailed(run, error);
    jump.reset();
  }
  return {endStep(context, caseResult, position, run), jump};
}

// With `onlyPending`, steps that already ran keep their outcome. After a goto from step 4 back to
// 1, a cancel leaves 1 to 4 as they ended and marks 5 onwards; without it every record from `from`
// on is overwritten.
void skipOrCancelFrom(CaseResult& result, std::size_t from, RunStatus status, bool onlyPending) {
  for (std::size_t i = from; i < result.steps.size(); ++i)
    if (!onlyPending || result.steps[i].status == RunStatus::pending) result.steps[i].status = status;
}

// Whether a request step needs a worker thread: its texts or assertion fields need the
// expression worker, or its answer gets a schema check (too long, and taken in turns, for an
// event loop).
bool requestNeedsWorker(const RunContext& context, const model::TestStep& step,
                        const std::vector<model::Assertion>& assertions, const execution::ExpansionSnapshot& snapshot) {
  if (std::any_of(assertions.begin(), assertions.end(), checksDescription)) return true;
  std::vector<std::string> texts = sendTexts(context, step);
  testing::expandAssertionFields(assertions, [&texts](const std::vector<std::string>& fields) {
    texts.insert(texts.end(), fields.begin(), fields.end());
    return fields;
  });
  return execution::needsEvaluator(texts, snapshot);
}

// One case run as a machine that advances step by step. A step that waits (a send through
// an asynchronous sender, a delay on a timer, work handed to a worker) returns at once and
// its completion continues the run on the thread it arrives on; with synchronous
// dependencies the whole run happens inside begin().
class CaseRun : public std::enable_shared_from_this<CaseRun> {
 public:
  // Context and result are held by reference and must outlive the run; the callbacks' shared
  // pointers keep only this object alive.
  CaseRun(RunContext& context, CaseResult& result, std::function<void()> done)
      : context_(context), result_(result), done_(std::move(done)) {}

  void begin() {
    // Responses and script results of an earlier run must go first, or a goto or script could act
    // on an answer this run never received.
    context_.exchanges.clear();
    context_.scriptResults.clear();
    start_ = Clock::now();
    result_.status = RunStatus::running;
    result_.startedAt = nowEpochMs();
    result_.log.clear();
    result_.steps = pendingCaseResult(context_.testCase).steps;
    advance();
  }

 private:
  // Runs steps while they finish at once; returns when one waits.
  void advance() {
    while (nextStep()) {
      // Reset before the body starts, because the completion can arrive at once. If it comes
      // before startBody() returns, resume() reads 0 and leaves, and this thread reads 1 and goes
      // on; otherwise this thread leaves and resume() goes on. So one thread continues the case,
      // and immediate completions loop here instead of nesting calls.
      handoff_.store(0);
      offloaded_ = false;
      jump_.reset();
      step_ = beginStep(context_, result_, position_);
      // Whoever comes second of this thread and the step's completion goes on.
      if (startBody() && handoff_.fetch_add(1) == 0) return;
      afterStep();
    }
    finish();
  }

  // The completion of a step that waited.
  void resume() {
    if (handoff_.fetch_add(1) == 0) return;
    afterStep();
    advance();
  }

  bool nextStep() {
    // The end is tested before the signal, so a cancel that arrives after the last step has passed
    // does not cancel the case.
    if (position_ >= context_.testCase.steps.size()) return false;
    if (context_.signal.cancelled()) {
      skipOrCancelFrom(result_, position_, RunStatus::cancelled, true);
      result_.status = RunStatus::cancelled;
      return false;
    }
    // Counts executions, not distinct steps, so that a goto loop ends: with a limit of n, n steps
    // run and the next attempt fails the case. The log line has no step id because it belongs to
    // the case.
    if (++executions_ > maxStepExecutions) {
      result_.log.push_back({"", "", RunStatus::failed, 0,
                             message(context_, "run.tooMany", {{"n", std::to_string(maxStepExecutions)}})});
      failed_ = true;
      return false;
    }
    return true;
  }

  void afterStep() {
    const RunStatus status = endStep(context_, result_, position_, step_);
    if (status == RunStatus::failed) {
      failed_ = true;
      // Without abortOnError the case goes on after a failure but still ends as failed.
      if (context_.testCase.abortOnError) {
        skipOrCancelFrom(result_, position_ + 1, RunStatus::skipped, false);
        result_.log.push_back({"", "", RunStatus::failed, 0, message(context_, "run.aborted")});
        // Past the end, so the next call of nextStep() ends the run.
        position_ = context_.testCase.steps.size();
        return;
      }
    }
    position_ = jump_ ? *jump_ : position_ + 1;
  }

  void finish() {
    // A cancel during the last step (a delay cut short) still cancels the case.
    if (result_.status != RunStatus::cancelled && context_.signal.cancelled() && !failed_ &&
        std::any_of(result_.steps.begin(), result_.steps.end(), [](const StepResult& s) { return s.status == RunStatus::cancelled; }))
      result_.status = RunStatus::cancelled;
    if (result_.status != RunStatus::cancelled) result_.status = failed_ ? RunStatus::failed : RunStatus::passed;
    result_.timeMs = elapsedMs(start_);
    // Nothing may touch the context or result once the callback has run: it can wake the thread
    // that owns them, which may then destroy both.
    auto done = std::move(done_);
    if (done) done();
  }

  bool canOffload() const { return context_.deps.offload && !offloaded_; }

  void offload() {
    // Set before the handover, because startBody() runs again on the worker and would otherwise
    // offload the same step once more.
    offloaded_ = true;
    context_.deps.offload([self = shared_from_this()] {
      if (!self->startBody()) self->resume();
    });
  }

  // Starts the current step; true when it waits (its completion calls resume()).
  bool startBody() {
    const model::TestStep& step = step_.step;
    try {
      // Must come first, or a disabled request or delay would be started by the branches below.
      if (step.disabled) {
        jump_ = runStepBody(context_, step, position_, step_.result);
        return false;
      }
      const bool scripted = std::holds_alternative<model::ScriptStep>(step.body) ||
                            std::holds_alternative<model::TransferStep>(step.body);
      // These steps run to their end in one go, so they move to a worker when there is one and
      // leave the calling thread free.
      if (scripted && canOffload()) {
        offload();
        return true;
      }
      if (isRequestStep(step) && context_.deps.sendAsync) return startSend();
      if (auto* delay = std::get_if<model::DelayStep>(&step.body); delay && context_.deps.after) {
        // `delay` points into this object's copy of the step, which the captured shared pointer
        // keeps alive until the timer fires. The signal is read at that moment to tell a cancelled
        // delay from a finished one.
        context_.deps.after(delayOf(*delay), [self = shared_from_this(), delay] {
          delayEnded(*delay, self->context_.signal.cancelled(), self->step_.result);
          self->resume();
        });
        return true;
      }
      // Whatever did not wait above runs to its end on this thread.
      jump_ = runStepBody(context_, step, position_, step_.result);
    } catch (const std::exception& error) {
      stepFailed(step_, error);
      jump_.reset();
    }
    return false;
  }

  bool startSend() {
    // Kept as a member because answered() needs the assertions after this call has returned.
    target_ = requestTarget(context_, step_.step);
    const execution::ExpansionSnapshot snapshot = sendSnapshot(context_, step_.step);
    // After an offload the worker enters this method from the top, resolves target and snapshot
    // again, and then sends.
    if (canOffload() && requestNeedsWorker(context_, step_.step, *target_.assertions, snapshot)) {
      offload();
      return true;
    }
    context_.deps.sendAsync(sendInput(context_, step_.step, target_, snapshot, step_.result),
                            [self = shared_from_this()](requests::Exchange exchange) { self->answered(std::move(exchange)); });
    return true;
  }

  void answered(requests::Exchange exchange) {
    auto finishSend = [self = shared_from_this(), exchange = std::move(exchange)]() mutable {
      // An exception leaving this callback would skip resume(); the case would never finish and a
      // blocking caller would wait forever.
      try {
        finishRequestStep(self->context_, self->step_.step, std::move(exchange), *self->target_.assertions,
                          self->step_.result);
      } catch (const std::exception& error) {
        stepFailed(self->step_, error);
      }
      self->resume();
    };
    // The assertions of a step that needed the worker need it too; off the event loop.
    if (offloaded_ && context_.deps.offload) {
      context_.deps.offload(std::move(finishSend));
    } else {
      finishSend();
    }
  }

  RunContext& context_;
  CaseResult& result_;
  std::function<void()> done_;
  Clock::time_point start_;
  std::size_t position_ = 0;
  int executions_ = 0;
  bool failed_ = false;
  StepRun step_;
  RequestTarget target_;
  Jump jump_;
  bool offloaded_ = false;
  std::atomic<int> handoff_{0};
};

}  // namespace

// Headers contribute name and value, parameters their value only; a step that is no request gives
// an empty list. The choice of snapshot and worker rests on these texts, so a newly expanded
// request field has to be added here.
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

std::vector<std::string> sendTexts(const RunContext& context, const model::TestStep& step) {
  std::vector<std::string> texts = requestTexts(step);
  auto* soap = std::get_if<model::RequestStep>(&step.body);
  const auto& own = soap ? soap->request.auth : std::get<model::RestRequestStep>(step.body).request.auth;
  if (const auto auth = requests::effectiveAuth(own, context.project.auth))
    for (auto& text : requests::authTexts(*auth)) texts.push_back(std::move(text));
  if (soap)
    if (const auto wss = requests::effectiveWss(soap->request.wss, context.project.wss))
      texts.insert(texts.end(), {wss->username, wss->password, wss->timestampTtl, wss->keyFile, wss->keyPassword,
                                 wss->certFile, wss->action, wss->to, wss->messageId, wss->replyTo});
  return texts;
}

CaseResult pendingCaseResult(const model::TestCase& testCase) {
  CaseResult result;
  result.caseId = testCase.id;
  result.name = testCase.name;
  // One record per step in the order of the case, so a step's position is also the index of its
  // result.
  for (const auto& step : testCase.steps) result.steps.push_back(freshResult(step, RunStatus::pending));
  return result;
}

CaseResult keptOrPendingResult(const model::TestCase& testCase, const CaseResult* kept) {
  const auto sameStep = [](const StepResult& result, const model::TestStep& step) { return result.stepId == step.id; };
  const bool matches = kept && std::equal(kept->steps.begin(), kept->steps.end(), testCase.steps.begin(), testCase.steps.end(), sameStep);
  return matches ? *kept : pendingCaseResult(testCase);
}

// Context and result must stay alive until `done` is called. That happens on the thread that ends
// the last step, and possibly before this function returns.
void startCase(RunContext& context, CaseResult& result, std::function<void()> done) {
  std::make_shared<CaseRun>(context, result, std::move(done))->begin();
}

void runCase(RunContext& context, CaseResult& result) {
  // Shared: the completion may still be inside set_value when this returns.
  auto finished = std::make_shared<std::promise<void>>();
  auto future = finished->get_future();
  startCase(context, result, [finished] { finished->set_value(); });
  // Do not call this on the thread that delivers the completions of sends or timers: it would wait
  // here for a callback that only it can run.
  future.wait();
}

std::vector<AssertionOutcome> tryAssertions(const RunContext& context, const model::TestStep& step) {
  const std::vector<model::Assertion>* assertions = nullptr;
  if (auto* soap = std::get_if<model::RequestStep>(&step.body)) assertions = &soap->assertions;
  if (auto* rest = std::get_if<model::RestRequestStep>(&step.body)) assertions = &rest->assertions;
  const auto kept = context.exchanges.find(step.id);
  if (!assertions || kept == context.exchanges.end()) throw RunError(message(context, "assertions.noLastResponse"));
  return evaluateAssertions(context, step, kept->second, *assertions);
}

void runSingleStep(RunContext& context, CaseResult& result, std::size_t position) {
  if (position >= context.testCase.steps.size()) return;
  result = keptOrPendingResult(context.testCase, &result);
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
    // Cases not reached before a cancel get no entry in the result, and neither do disabled ones.
    if (signal.cancelled()) break;
    model::TestCase& testCase = suite.testCases[i];
    if (testCase.disabled) continue;
    // Each case gets its own context, while the project, the dependencies and the signal are
    // shared, so property writes to the project are seen by the cases that follow.
    RunContext context{project, std::string(environmentId), suite, testCase, deps, exchanges(testCase.id), signal, observer, {}};
    CaseResult caseResult = pendingCaseResult(testCase);
    if (caseStarted) caseStarted(caseResult);
    runCase(context, caseResult);
    // The hook has to see the result before it is moved into the suite's list.
    if (caseEnded) caseEnded(caseResult);
    result.cases.push_back(std::move(caseResult));
  }
  const bool anyFailed = std::any_of(result.cases.begin(), result.cases.end(),
                                     [](const CaseResult& c) { return c.status == RunStatus::failed; });
  // A cancel outranks failures, even one that arrives after the last case has ended. A suite in
  // which no case ran passes unless it was cancelled.
  result.status = signal.cancelled() ? RunStatus::cancelled : anyFailed ? RunStatus::failed : RunStatus::passed;
  result.timeMs = elapsedMs(start);
  return result;
}

}  // namespace velmora::testing
