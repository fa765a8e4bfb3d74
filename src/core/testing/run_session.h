#pragma once
// The engine's test runs: one at a time, with the workers and the path cache they share, the
// exchanges of each case kept across runs (a step or transfer tried alone sees the last
// run's responses) and the last result of each case. Used by the run commands and the cli.
#include "core/testing/run_context.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velmora::net {
class HttpClient;
}
namespace velmora::execution {
class ExpressionWorker;
class ScriptSandbox;
}

namespace velmora::testing {

enum class TargetKind { testCase, suite, step };

struct RunTarget {
  TargetKind kind = TargetKind::testCase;
  std::string id;
};

// The host's system properties and environment variables.
using SystemValues = std::pair<execution::ValueMap, execution::ValueMap>;

using RunOutcome = std::variant<CaseResult, SuiteResult>;

// Workers the session uses instead of starting its own (absent ones it creates).
struct SharedWorkers {
  std::shared_ptr<execution::ExpressionWorker> expressions;
  std::shared_ptr<execution::ScriptSandbox> scripts;
};

// Called when a case of a run starts (with its fresh result) and when it has ended.
struct CaseHooks {
  std::function<void(const CaseResult&)> started;
  std::function<void(const CaseResult&)> ended;
};

class RunSession {
 public:
  // `systemInfo` is asked once, on the first run; when it throws, empty values are used.
  RunSession(net::HttpClient& http, std::function<SystemValues()> systemInfo, SharedWorkers workers = {});
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Runs the target on `project` (changed in place by the run's property writes). Nothing
  // when another run is active. Throws RunError when the project has no such target.
  std::optional<RunOutcome> run(model::Project& project, const RunTarget& target, const std::string& environmentId,
                                text::Language language, const RunObserver& observer, const CaseHooks& hooks = {});

  // Runs `body` as the one active run (a load test), with the session's dependencies and
  // schema checks on `project`; false, without calling it, when another run is active.
  bool runExclusive(const model::Project& project, text::Language language,
                    const std::function<void(const RunDependencies&, const RunSignal&)>& body);

  // The last result of a suite or case run (a step run updates its case's result); nothing when
  // there is none.
  std::optional<RunOutcome> lastResult(const RunTarget& target) const;

  // Sets the signal of the active run; false when none is active.
  bool cancel();
  // The engine is closing: the active run is cancelled and every later one starts cancelled,
  // so nothing keeps the closing waiting.
  void close();
  bool running() const;

  // One transfer of the step's case, at once, on the case's kept exchanges (or `exchanges`
  // when given; none kept ones while a run is active); `tests.noCase` when the step is in no
  // test case.
  TransferResult tryTransfer(model::Project& project, const std::string& stepId, const model::PropertyTransfer& transfer,
                             std::optional<ExchangeMap> exchanges, const std::string& environmentId,
                             text::Language language, const RunObserver& observer);

  // The request step's assertions on the exchange of its case's last run (`testing::tryAssertions`);
  // RunError `tests.noCase` or `assertions.noLastResponse`.
  std::vector<AssertionOutcome> tryAssertions(model::Project& project, const std::string& stepId,
                                              const std::string& environmentId, text::Language language);

 private:
  RunDependencies dependencies(text::Language language);
  RunOutcome runTarget(model::Project& project, const RunTarget& target, const std::string& environmentId,
                       const RunDependencies& deps, const RunSignal& signal, const RunObserver& observer,
                       const CaseHooks& hooks);

  net::HttpClient& http_;
  std::function<SystemValues()> systemInfo_;
  std::once_flag systemOnce_;
  std::optional<SystemValues> system_;
  struct Workers;
  std::unique_ptr<Workers> workers_;
  mutable std::mutex mutex_;
  std::shared_ptr<RunSignal> active_;
  bool closed_ = false;
  std::map<std::string, ExchangeMap, std::less<>> exchanges_;  // by case id
  void keep(const CaseResult& result);
  mutable std::mutex resultsMutex_;  // the results are read while another run writes them
  std::map<std::string, CaseResult, std::less<>> caseResults_;    // by case id
  std::map<std::string, SuiteResult, std::less<>> suiteResults_;  // by suite id
};

}  // namespace velmora::testing
