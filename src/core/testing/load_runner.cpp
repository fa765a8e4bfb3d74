#include "core/testing/load_runner.h"

#include "core/testing/runner.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::runner {
namespace {

using Clock = std::chrono::steady_clock;

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// The project as a run needs it: its properties, environments, authentication and SOAP
// interfaces (version, operations' actions), without requests, tests, mocks and stored
// descriptions, so a copy per run stays cheap.
model::Project slimProject(const model::Project& project) {
  model::Project slim;
  slim.id = project.id;
  slim.name = project.name;
  slim.auth = project.auth;
  slim.properties = project.properties;
  slim.environments = project.environments;
  slim.interfaces = project.interfaces;
  for (auto& interface : slim.interfaces)
    for (auto& operation : interface.operations) operation.requests.clear();
  return slim;
}

model::TestSuite slimSuite(const model::TestSuite& suite) {
  model::TestSuite slim;
  slim.id = suite.id;
  slim.name = suite.name;
  slim.properties = suite.properties;
  return slim;
}

// The shared state of one load test's users.
class LoadState {
 public:
  LoadState(const LoadSetup& setup, const RunSignal& signal)
      : settings_(setup.settings), signal_(signal), counters_(setup.testCase), start_(Clock::now()) {}

  double elapsedMs() const { return std::chrono::duration<double, std::milli>(Clock::now() - start_).count(); }

  // The stop condition; when it does not hold and `claim` is set, counts a started run.
  bool stopOrClaim(bool claim) {
    std::lock_guard lock(mutex_);
    if (stopping()) return true;
    if (claim) counters_.countStarted();
    return false;
  }

  void userActive(bool active) {
    std::lock_guard lock(mutex_);
    counters_.userActive(active);
  }

  void completed(const CaseResult& result) {
    const double end = elapsedMs();
    std::lock_guard lock(mutex_);
    counters_.countCompleted(result, end);
  }

  void userDone() {
    {
      std::lock_guard lock(mutex_);
      ++finishedUsers_;
    }
    changed_.notify_all();
  }

  // Waits `interval` or until `users` have finished; true when they have.
  bool waitForUsers(std::size_t users, std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, interval, [&] { return finishedUsers_ >= users; });
  }

  LoadStats publish(LoadStatus status) {
    const double elapsed = elapsedMs();
    std::lock_guard lock(mutex_);
    return counters_.publish(elapsed, status);
  }

 private:
  bool stopping() const {
    if (signal_.cancelled()) return true;
    const double limit = finiteOr(settings_.limit, 0);
    if (settings_.limitType == model::LimitType::time) return elapsedMs() >= limit * 1000;
    return static_cast<double>(counters_.startedRuns()) >= limit;
  }

  const model::LoadTest& settings_;
  const RunSignal& signal_;
  std::mutex mutex_;
  std::condition_variable changed_;
  LoadCounters counters_;
  std::size_t finishedUsers_ = 0;
  const Clock::time_point start_;
};

struct User {
  std::size_t number;
  std::size_t users;
  const LoadSetup& setup;
  const model::Project& project;  // the slim project each run copies
  const model::TestSuite& suite;  // the slim suite each run copies
  const RunDependencies& deps;
  const RunSignal& signal;
  LoadState& state;

  void rampUp() const {
    if (users <= 1) return;
    const double rampMs = std::max(0.0, finiteOr(setup.settings.rampUpSec, 0)) * 1000;
    const double waitMs = rampMs * static_cast<double>(number) / static_cast<double>(users);
    if (waitMs > 0) signal.waitFor(std::chrono::milliseconds(std::llround(waitMs)));
  }

  // One run on fresh copies; false when the run was cancelled.
  bool runOnce() const {
    model::Project runProject = project;
    model::TestSuite runSuite = suite;
    model::TestCase copy = setup.testCase;
    ExchangeMap exchanges;
    const RunObserver observer;
    RunContext context{runProject, setup.environmentId, runSuite, copy, deps, exchanges, signal, observer, {}};
    CaseResult result = pendingCaseResult(copy);
    runCase(context, result);
    if (result.status == RunStatus::cancelled) return false;
    state.completed(result);
    return true;
  }

  void operator()() const {
    rampUp();
    state.userActive(true);
    const double delayMs = std::max(0.0, finiteOr(setup.settings.delayMs, 0));
    while (!state.stopOrClaim(true)) {
      if (!runOnce()) break;
      if (delayMs > 0 && !state.stopOrClaim(false)) signal.waitFor(std::chrono::milliseconds(std::llround(delayMs)));
    }
    state.userActive(false);
    state.userDone();
  }
};

}  // namespace

LoadTarget findLoadTest(const model::Project& project, std::string_view loadTestId) {
  for (const auto& suite : project.testSuites)
    for (const auto& testCase : suite.testCases)
      for (const auto& loadTest : testCase.loadTests)
        if (loadTest.id == loadTestId) return {&suite, &testCase, &loadTest};
  return {};
}

LoadTarget findLoadTestByName(const model::Project& project, std::string_view name) {
  const auto slash = name.find('/');
  const std::string_view caseName = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
  const std::string_view testName = slash == std::string_view::npos ? name : name.substr(slash + 1);
  LoadTarget found;
  for (const auto& suite : project.testSuites)
    for (const auto& testCase : suite.testCases) {
      if (slash != std::string_view::npos && testCase.name != caseName) continue;
      for (const auto& loadTest : testCase.loadTests) {
        if (loadTest.name != testName) continue;
        if (found.loadTest) return {};
        found = {&suite, &testCase, &loadTest};
      }
    }
  return found;
}

std::size_t loadUsers(const model::LoadTest& settings) {
  const double threads = finiteOr(settings.threads, 1);
  return static_cast<std::size_t>(std::clamp(std::floor(threads), 1.0, static_cast<double>(maxLoadUsers)));
}

LoadStats runLoad(const LoadSetup& setup, const DependenciesFor& dependencies, const RunSignal& signal,
                  const PublishStats& publish, std::chrono::milliseconds interval) {
  const model::Project project = slimProject(setup.project);
  const model::TestSuite suite = slimSuite(setup.suite);
  LoadState state(setup, signal);
  const std::size_t users = loadUsers(setup.settings);
  std::vector<std::jthread> threads;
  threads.reserve(users);
  for (std::size_t i = 0; i < users; ++i)
    threads.emplace_back(User{i, users, setup, project, suite, dependencies(i), signal, state});
  while (!state.waitForUsers(users, interval))
    if (publish) publish(state.publish(LoadStatus::running));
  threads.clear();
  const LoadStats final = state.publish(signal.cancelled() ? LoadStatus::cancelled : LoadStatus::done);
  if (publish) publish(final);
  return final;
}

}  // namespace velmora::runner
