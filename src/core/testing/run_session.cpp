#include "core/testing/run_session.h"

#include "core/definitions/import.h"
#include "core/execution/expression_worker.h"
#include "core/execution/script_sandbox.h"
#include "core/paths/jsonpath.h"
#include "core/testing/assertions.h"
#include "core/testing/runner.h"
#include "core/testing/runner_send.h"
#include "core/definitions/schema_validation.h"
#include "core/testing/transfer.h"

#include <exception>
#include <mutex>

namespace velmora::testing {
namespace {

// Pointers into the project's own vectors, valid as long as no suite, case or step is added or
// removed. Both are null when nothing was found, so checking one is enough.
struct CaseAt {
  model::TestSuite* suite = nullptr;
  model::TestCase* testCase = nullptr;
  std::size_t position = 0;  // of the step, for step targets
};

CaseAt findCase(model::Project& project, std::string_view caseId) {
  for (auto& suite : project.testSuites)
    for (auto& testCase : suite.testCases)
      if (testCase.id == caseId) return {&suite, &testCase, 0};
  return {};
}

// Goes through the whole project, as a step id comes without its case; the position is the step's
// index within the case found.
CaseAt findStepCase(model::Project& project, std::string_view stepId) {
  for (auto& suite : project.testSuites)
    for (auto& testCase : suite.testCases)
      for (std::size_t i = 0; i < testCase.steps.size(); ++i)
        if (testCase.steps[i].id == stepId) return {&suite, &testCase, i};
  return {};
}

model::TestSuite* findSuite(model::Project& project, std::string_view suiteId) {
  for (auto& suite : project.testSuites)
    if (suite.id == suiteId) return &suite;
  return nullptr;
}

RunStatus runStatus(testing::AssertionStatus status) {
  switch (status) {
    case testing::AssertionStatus::passed: return RunStatus::passed;
    case testing::AssertionStatus::failed: return RunStatus::failed;
    case testing::AssertionStatus::skipped: return RunStatus::skipped;
  }
  // Reached for a value outside the enum; leaving out a default case lets compilers warn when a
  // status is added.
  return RunStatus::skipped;
}

// Schema errors of SOAP responses from the project's stored descriptions: each description read
// once per run, into one validator that keeps what it learns of the schemas. Steps of a load test
// ask at the same time, hence the lock (validations themselves take turns in the validator).
auto schemaCheck(const model::Project& project, text::Language language) {
  struct Described {
    explicit Described(definitions::ParsedWsdl parsed) : wsdl(std::move(parsed)), validator(wsdl) {}
    definitions::ParsedWsdl wsdl;
    definitions::SchemaValidator validator;
  };
  struct Read {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Described>> byUrl;  // null: nothing readable stored
  };
  auto read = std::make_shared<Read>();
  return [&project, language, read](const model::SoapInterface& interface, const model::SoapOperation& operation,
                                    const std::string& body) -> std::optional<std::vector<std::string>> {
    std::shared_ptr<const Described> described;
    {
      std::lock_guard lock(read->mutex);
      auto it = read->byUrl.find(interface.definitionUrl);
      if (it == read->byUrl.end()) {
        if (auto outcome = definitions::readStored(project.definitions, interface, language))
          if (auto* found = std::get_if<definitions::StoredInterface>(&*outcome))
            described = std::make_shared<const Described>(std::move(found->wsdl));
        it = read->byUrl.emplace(interface.definitionUrl, std::move(described)).first;
      }
      described = it->second;
    }
    if (!described) return std::nullopt;
    auto found = definitions::findOperation(described->wsdl, interface.bindingName, operation.name);
    if (!found) return std::nullopt;
    return described->validator.validate(body, *found->operation, interface.soapVersion, language);
  };
}

}  // namespace

struct RunSession::Workers {
  // Workers handed in are used together with their other holders; a missing one is created for
  // this session.
  explicit Workers(SharedWorkers shared)
      : expressionsOwner(shared.expressions ? std::move(shared.expressions) : std::make_shared<execution::ExpressionWorker>()),
        scriptsOwner(shared.scripts ? std::move(shared.scripts) : std::make_shared<execution::ScriptSandbox>()) {}
  paths::JsonPaths jsonPaths;
  std::shared_ptr<execution::ExpressionWorker> expressionsOwner;
  std::shared_ptr<execution::ScriptSandbox> scriptsOwner;
  // Bound to what the owners above hold, so the owners must stay declared before these references.
  execution::ExpressionWorker& expressions = *expressionsOwner;
  execution::ScriptSandbox& scripts = *scriptsOwner;
};

RunSession::RunSession(net::HttpClient& http, std::function<SystemValues()> systemInfo, SharedWorkers workers)
    : http_(http), systemInfo_(std::move(systemInfo)), workers_(std::make_unique<Workers>(std::move(workers))) {}

// Defined here, where Workers is complete and can be deleted.
RunSession::~RunSession() = default;

RunDependencies RunSession::dependencies(text::Language language) {
  std::call_once(systemOnce_, [this] {
    try {
      system_ = systemInfo_ ? systemInfo_() : SystemValues{};
    } catch (const std::exception&) {
      system_ = SystemValues{};
    }
  });
  Workers& workers = *workers_;
  RunDependencies deps;
  deps.language = language;
  deps.jsonPaths = &workers.jsonPaths;
  deps.system = system_->first;
  deps.env = system_->second;
  deps.expandAll = [&workers, language](const std::vector<std::string>& texts, const execution::ExpansionSnapshot& snapshot) {
    return workers.expressions.expandAll(texts, snapshot, language);
  };
  deps.send = [this, expand = deps.expandAll, language](const SendInput& input) {
    return sendStep(input, requests::SendDependencies{&http_, expand, language});
  };
  deps.tokenScope = [this, expand = deps.expandAll, language](const model::AuthSettings& settings,
                                                              const execution::ExpansionSnapshot& snapshot,
                                                              const std::string& projectId) {
    requests::SendDependencies send{&http_, expand, language};
    send.tokenScope = projectId;
    return requests::currentTokenScope(settings, snapshot, send);
  };
  deps.evaluateAssertion = [&workers, language](const model::Assertion& assertion, const requests::Exchange& exchange,
                                                const std::optional<std::vector<std::string>>& schemaErrors) {
    testing::AssertionResult result = testing::evaluateAssertion(assertion, exchange, schemaErrors, workers.jsonPaths, language);
    return AssertionOutcome{std::move(result.name), std::move(result.type), runStatus(result.status), std::move(result.message)};
  };
  deps.runScript = [&workers, language](const execution::ScriptRequest& request) {
    return workers.scripts.runScript(request, language);
  };
  return deps;
}

// Gives nothing when another run is active, as the body is then not called. A RunError for an
// unknown target passes through to the caller.
std::optional<RunOutcome> RunSession::run(model::Project& project, const RunTarget& target, const std::string& environmentId,
                                          text::Language language, const RunObserver& observer, const CaseHooks& hooks) {
  std::optional<RunOutcome> outcome;
  runExclusive(project, language, [&](const RunDependencies& deps, const RunSignal& signal) {
    outcome = runTarget(project, target, environmentId, deps, signal, observer, hooks);
  });
  return outcome;
}

bool RunSession::runExclusive(const model::Project& project, text::Language language,
                              const std::function<void(const RunDependencies&, const RunSignal&)>& body) {
  std::shared_ptr<RunSignal> signal;
  {
    std::lock_guard lock(mutex_);
    if (active_) return false;
    signal = active_ = std::make_shared<RunSignal>();
    if (closed_) signal->cancel();
  }
  struct Release {
    RunSession& session;
    ~Release() {
      std::lock_guard lock(session.mutex_);
      session.active_.reset();
    }
  } release{*this};
  RunDependencies deps = dependencies(language);
  deps.schemaErrors = schemaCheck(project, language);
  body(deps, *signal);
  return true;
}

RunOutcome RunSession::runTarget(model::Project& project, const RunTarget& target, const std::string& environmentId,
                                 const RunDependencies& deps, const RunSignal& signal, const RunObserver& observer,
                                 const CaseHooks& hooks) {
  if (target.kind == TargetKind::suite) {
    model::TestSuite* suite = findSuite(project, target.id);
    if (!suite) throw RunError(text::message(deps.language, "tests.noSuite", {{"id", target.id}}));
    auto exchangesFor = [this](const std::string& caseId) -> ExchangeMap& { return exchanges_[caseId]; };
    CaseHooks store{hooks.started, [this, &hooks](const CaseResult& result) {
                      keep(result);
                      if (hooks.ended) hooks.ended(result);
                    }};
    SuiteResult result = runSuite(project, environmentId, *suite, deps, exchangesFor, signal, observer, store.started, store.ended);
    std::lock_guard lock(resultsMutex_);
    suiteResults_.insert_or_assign(result.suiteId, result);
    return result;
  }
  const CaseAt at = target.kind == TargetKind::step ? findStepCase(project, target.id) : findCase(project, target.id);
  if (!at.testCase) throw RunError(text::message(deps.language, "tests.noCase"));
  RunContext context{project, environmentId, *at.suite, *at.testCase, deps, exchanges_[at.testCase->id], signal, observer, {}};
  if (target.kind == TargetKind::step) {
    CaseResult result = pendingCaseResult(*at.testCase);
    {
      std::lock_guard lock(resultsMutex_);
      if (auto it = caseResults_.find(at.testCase->id); it != caseResults_.end())
        result = keptOrPendingResult(*at.testCase, &it->second);
    }
    if (hooks.started) hooks.started(result);
    runSingleStep(context, result, at.position);
    keep(result);
    if (hooks.ended) hooks.ended(result);
    return result;
  }
  CaseResult result = pendingCaseResult(*at.testCase);
  if (hooks.started) hooks.started(result);
  runCase(context, result);
  keep(result);
  if (hooks.ended) hooks.ended(result);
  return result;
}

void RunSession::keep(const CaseResult& result) {
  std::lock_guard lock(resultsMutex_);
  caseResults_.insert_or_assign(result.caseId, result);
}

std::optional<RunOutcome> RunSession::lastResult(const RunTarget& target) const {
  std::lock_guard lock(resultsMutex_);
  if (target.kind == TargetKind::suite) {
    if (auto it = suiteResults_.find(target.id); it != suiteResults_.end()) return it->second;
  } else if (auto it = caseResults_.find(target.id); it != caseResults_.end()) {
    return it->second;
  }
  return std::nullopt;
}

// Sets the signal and returns without waiting; the session stays claimed until the run's body has
// returned.
bool RunSession::cancel() {
  std::lock_guard lock(mutex_);
  if (!active_) return false;
  active_->cancel();
  return true;
}

void RunSession::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  if (active_) active_->cancel();
}

bool RunSession::running() const {
  std::lock_guard lock(mutex_);
  return active_ != nullptr;
}

TransferResult RunSession::tryTransfer(model::Project& project, const std::string& stepId, const model::PropertyTransfer& transfer,
                                       std::optional<ExchangeMap> exchanges, const std::string& environmentId,
                                       text::Language language, const RunObserver& observer) {
  const CaseAt at = findStepCase(project, stepId);
  if (!at.testCase) return {transfer.name, RunStatus::failed, text::message(language, "tests.noCase")};
  const RunDependencies deps = dependencies(language);
  {
    // While a run is active its exchanges are changing: a transfer tried meanwhile gets only
    // those it was given.
    std::lock_guard lock(mutex_);
    if (!exchanges) exchanges = active_ ? ExchangeMap{} : exchanges_[at.testCase->id];
  }
  const RunSignal signal;
  RunContext context{project, environmentId, *at.suite, *at.testCase, deps, *exchanges, signal, observer, {}};
  return testing::tryTransfer(context, transfer);
}

std::vector<AssertionOutcome> RunSession::tryAssertions(model::Project& project, const std::string& stepId,
                                                        const std::string& environmentId, text::Language language) {
  const CaseAt at = findStepCase(project, stepId);
  if (!at.testCase) throw RunError(text::message(language, "tests.noCase"));
  RunDependencies deps = dependencies(language);
  deps.schemaErrors = schemaCheck(project, language);
  ExchangeMap exchanges;
  {
    std::lock_guard lock(mutex_);
    if (!active_) exchanges = exchanges_[at.testCase->id];
  }
  const RunSignal signal;
  const RunObserver quiet;
  RunContext context{project, environmentId, *at.suite, *at.testCase, deps, exchanges, signal, quiet, {}};
  return testing::tryAssertions(context, at.testCase->steps[at.position]);
}

}  // namespace velmora::testing
