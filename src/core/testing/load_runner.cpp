#include "core/testing/load_runner.h"

#include "core/testing/run_pool.h"
#include "core/testing/runner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::testing {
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
    // Notified under the lock: the waiter may end the load test (and this state) at once.
    std::lock_guard lock(mutex_);
    ++finishedUsers_;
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

// One virtual user: runs the case again and again, each run on fresh copies, as a run in
// flight that holds no thread while it waits (its requests go out on the HTTP client's event
// loops, its pauses are timers of the pool).
class User : public std::enable_shared_from_this<User> {
 public:
  User(std::size_t number, std::size_t users, const LoadSetup& setup, const model::Project& project,
       const model::TestSuite& suite, const RunDependencies& deps, const RunSignal& signal, LoadState& state,
       RunPool& pool)
      : number_(number), users_(users), setup_(setup), project_(project), suite_(suite), deps_(deps),
        signal_(signal), state_(state), pool_(pool) {}

  void start() {
    const double waitMs = users_ <= 1 ? 0
                                      : std::max(0.0, finiteOr(setup_.settings.rampUpSec, 0)) * 1000 *
                                            static_cast<double>(number_) / static_cast<double>(users_);
    pool_.after(std::chrono::milliseconds(std::llround(waitMs)), [self = shared_from_this()] { self->begin(); });
  }

 private:
  // One run's own copies of what it may change.
  struct Run {
    explicit Run(const User& user)
        : project(user.project_), suite(user.suite_), testCase(user.setup_.testCase),
          context{project, user.setup_.environmentId, suite, testCase, user.deps_, exchanges, user.signal_, observer, {}, false},
          result(pendingCaseResult(testCase)) {}
    // Back to a fresh run's state in the storage the last run left: assigning the copies
    // reuses their strings and nodes, where a new Run would allocate them all again.
    void renew(const User& user) {
      project = user.project_;
      suite = user.suite_;
      testCase = user.setup_.testCase;
      exchanges.clear();
      context.scriptResults.clear();
      result = pendingCaseResult(testCase);
    }
    model::Project project;
    model::TestSuite suite;
    model::TestCase testCase;
    ExchangeMap exchanges;
    const RunObserver observer;
    RunContext context;
    CaseResult result;
  };

  void begin() {
    if (state_.stopOrClaim(false)) {
      state_.userDone();
      return;
    }
    state_.userActive(true);
    next();
  }

  // Starts runs while they end at once; returns when one is under way or the user left.
  void next() {
    while (!state_.stopOrClaim(true)) {
      handoff_.store(0);
      if (run_) run_->renew(*this);
      else run_ = std::make_unique<Run>(*this);
      startCase(run_->context, run_->result, [self = shared_from_this()] { self->runEnded(); });
      // Whoever comes second of this thread and the run's end goes on.
      if (handoff_.fetch_add(1) == 0) return;
      if (!ranOn()) return;
    }
    leave();
  }

  void runEnded() {
    if (handoff_.fetch_add(1) == 0) return;
    if (ranOn()) next();
  }

  // Counts the run that ended; true when the next one starts now (not cancelled, no pause).
  bool ranOn() {
    const bool cancelled = run_->result.status == RunStatus::cancelled;
    if (!cancelled) state_.completed(run_->result);
    if (cancelled) {
      leave();
      return false;
    }
    const double delayMs = std::max(0.0, finiteOr(setup_.settings.delayMs, 0));
    if (delayMs > 0 && !state_.stopOrClaim(false)) {
      pool_.after(std::chrono::milliseconds(std::llround(delayMs)), [self = shared_from_this()] { self->next(); });
      return false;
    }
    return true;
  }

  void leave() {
    run_.reset();
    state_.userActive(false);
    state_.userDone();
  }

  const std::size_t number_;
  const std::size_t users_;
  const LoadSetup& setup_;
  const model::Project& project_;  // the slim project each run copies
  const model::TestSuite& suite_;  // the slim suite each run copies
  const RunDependencies& deps_;
  const RunSignal& signal_;
  LoadState& state_;
  RunPool& pool_;
  std::unique_ptr<Run> run_;
  std::atomic<int> handoff_{0};
};

// The pool's threads: enough for scripts and expressions of several users at once.
std::size_t poolThreads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4); }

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

std::size_t loadUsers(const model::LoadTest& settings, std::size_t maxUsers) {
  const double threads = finiteOr(settings.threads, 1);
  const double most = static_cast<double>(std::clamp<std::size_t>(maxUsers, 1, highestMaxLoadUsers));
  return static_cast<std::size_t>(std::clamp(std::floor(threads), 1.0, most));
}

LoadStats runLoad(const LoadSetup& setup, const DependenciesFor& dependencies, const RunSignal& signal,
                  const PublishStats& publish, std::chrono::milliseconds interval) {
  const model::Project project = slimProject(setup.project);
  const model::TestSuite suite = slimSuite(setup.suite);
  LoadState state(setup, signal);
  const std::size_t users = loadUsers(setup.settings, setup.maxUsers);
  // The users' dependencies with the pool's workers and timers (one copy per shared set);
  // the pool goes first at the end, so no task of it still reads them.
  std::map<const RunDependencies*, RunDependencies> inFlight;
  RunPool pool(poolThreads());
  for (std::size_t i = 0; i < users; ++i) {
    const RunDependencies& given = dependencies(i);
    if (inFlight.contains(&given)) continue;
    RunDependencies deps = given;
    deps.offload = [&pool](std::function<void()> task) { pool.post(std::move(task)); };
    deps.after = [&pool](std::chrono::milliseconds wait, std::function<void()> task) { pool.after(wait, std::move(task)); };
    inFlight.emplace(&given, std::move(deps));
  }
  for (std::size_t i = 0; i < users; ++i)
    std::make_shared<User>(i, users, setup, project, suite, inFlight.at(&dependencies(i)), signal, state, pool)->start();
  while (!state.waitForUsers(users, interval)) {
    if (signal.cancelled()) pool.hurry();
    if (publish) publish(state.publish(LoadStatus::running));
  }
  const LoadStats final = state.publish(signal.cancelled() ? LoadStatus::cancelled : LoadStatus::done);
  if (publish) publish(final);
  return final;
}

}  // namespace velmora::testing
