#include "core/testing/load_session.h"
#include "core/testing/run_fixture.h"
#include "support/loopback_ports.h"
#include "support/loopback_server.h"
#include "support/oauth_server.h"
#include "support/temp_dir.h"
#include "net/http_request.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <mutex>
#include <numeric>
#include <future>
#include <set>
#include <thread>

namespace velmora::testing {
namespace {

using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;

// ---- statistics on synthetic timings ----

StepResult stepTime(std::string id, RunStatus status, std::int64_t ms) {
  StepResult result;
  result.stepId = std::move(id);
  result.status = status;
  result.timeMs = ms;
  return result;
}

// The run time is given on its own, not summed from the steps: the 201 ms run below has steps of
// 30 and 5 ms.
CaseResult caseRun(RunStatus status, std::int64_t ms, std::vector<StepResult> steps) {
  CaseResult result;
  result.status = status;
  result.timeMs = ms;
  result.steps = std::move(steps);
  return result;
}

// makeStep derives the ids id-A and id-B from the names; the timings passed to the counters have
// to use the same ids.
model::TestCase twoSteps() {
  model::TestCase testCase;
  testCase.steps = {makeStep("A", model::PropertiesStep{}), makeStep("B", model::PropertiesStep{})};
  return testCase;
}

// Nearest rank takes the sorted sample at position ceil(0.9 * n), counted from 1, without
// interpolation. Ten samples give rank 9, two give rank 2 and so the larger value 5, three give
// rank 3. The input may be unsorted, and no samples give 0.
TEST(LoadStatistics, Percentile90ByNearestRank) {
  struct Case {
    std::vector<std::int64_t> samples;
    std::int64_t p90;
  };
  std::vector<std::int64_t> hundred(100);
  std::iota(hundred.begin(), hundred.end(), 1);
  std::vector<std::int64_t> tenReversed{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  const Case cases[] = {{{}, 0}, {{7}, 7}, {tenReversed, 9}, {hundred, 90}, {{5, 1}, 5}, {{3, 3, 3}, 3}};
  for (const auto& c : cases) EXPECT_EQ(percentile90(c.samples), c.p90) << c.samples.size() << " samples";
}

TEST(LoadStatistics, CountersGiveStepsTotalsAndTheTimeline) {
  LoadCounters counters(twoSteps());
  for (int i = 0; i < 3; ++i) counters.countStarted();
  counters.userActive(true);
  counters.userActive(true);
  counters.countCompleted(caseRun(RunStatus::passed, 100, {stepTime("id-A", RunStatus::passed, 10),
                                                           stepTime("id-B", RunStatus::skipped, 90)}), 400);
  counters.countCompleted(caseRun(RunStatus::failed, 201, {stepTime("id-A", RunStatus::failed, 30),
                                                           stepTime("id-B", RunStatus::cancelled, 5)}), 999.9);
  counters.countCompleted(caseRun(RunStatus::passed, 50, {stepTime("id-A", RunStatus::passed, 21),
                                                          stepTime("id-B", RunStatus::pending, 0)}), 3100);
  counters.userActive(false);

  const LoadStats stats = counters.publish(4000, LoadStatus::running);
  EXPECT_EQ(stats.elapsedMs, 4000);
  EXPECT_EQ(stats.runs, 3);
  EXPECT_EQ(stats.failedRuns, 1);
  EXPECT_EQ(stats.activeUsers, 1);
  EXPECT_DOUBLE_EQ(stats.tps, 0.75);
  EXPECT_EQ(stats.avgRunMs, 117);  // 351 / 3
  ASSERT_EQ(stats.steps.size(), 2u);
  EXPECT_EQ(stats.steps[0], (StepStats{"id-A", "A", 3, 1, 10, 30, 20, 30, 21, 21, 30, 30, 3}));
  EXPECT_EQ(stats.steps[1], (StepStats{"id-B", "B", 0, 0, 0, 0, 0, 0, 0})) << "only passed and failed steps count";
  const std::vector<TimelinePoint> timeline{{0, 2, 1, 151, 201}, {1, 0, 0, 0}, {2, 0, 0, 0}, {3, 1, 0, 50, 50}, {4, 0, 0, 0}};
  EXPECT_EQ(stats.timeline, timeline);
}

// Nearest rank over the kept samples, for the steps and for the run times of each second.
TEST(LoadStatistics, PercentilesPerStepAndPerSecond) {
  model::TestCase testCase;
  testCase.steps = {makeStep("A", model::PropertiesStep{})};
  LoadCounters counters(testCase);
  for (std::int64_t ms = 100; ms >= 1; --ms)  // in falling order: the publisher sorts
    counters.countCompleted(caseRun(RunStatus::passed, ms * 10, {stepTime("id-A", RunStatus::passed, ms)}), 1500);
  const LoadStats stats = counters.publish(2000, LoadStatus::done);
  const StepStats& step = stats.steps[0];
  EXPECT_EQ((std::vector<std::int64_t>{step.p50, step.p90, step.p95, step.p99, step.max, step.samples}),
            (std::vector<std::int64_t>{50, 90, 95, 99, 100, 100}));
  EXPECT_EQ(stats.timeline[1].p90Ms, 900);
  EXPECT_EQ(stats.timeline[0].p90Ms, 0) << "a second without runs";
  // Seconds long past keep their p90 after their samples are gone.
  counters.countCompleted(caseRun(RunStatus::passed, 5, {stepTime("id-A", RunStatus::passed, 1)}), 9500);
  const LoadStats later = counters.publish(10000, LoadStatus::done);
  EXPECT_EQ(later.timeline[1].p90Ms, 900);
  EXPECT_EQ(later.timeline[9].p90Ms, 5);
  const std::vector<std::int64_t> one{7};
  EXPECT_EQ((std::vector<std::int64_t>{nearestRank(one, 0.5), nearestRank(one, 0.99), nearestRank({}, 0.5)}),
            (std::vector<std::int64_t>{7, 7, 0}));
}

// Failed steps are grouped by step and message (most frequent first); past the cap of distinct
// messages new ones are only counted.
TEST(LoadStatistics, ErrorsGroupedByMessage) {
  model::TestCase testCase;
  testCase.steps = {makeStep("A", model::PropertiesStep{})};
  LoadCounters counters(testCase);
  auto failing = [](std::string message, bool asAssertion) {
    StepResult step = stepTime("id-A", RunStatus::failed, 1);
    if (asAssertion) step.assertions.push_back({"Status", "httpStatus", RunStatus::failed, message});
    else step.messages.push_back(std::move(message));
    return caseRun(RunStatus::failed, 1, {step});
  };
  counters.countCompleted(failing("Verbindung abgelehnt", false), 10);
  for (int i = 0; i < 3; ++i) counters.countCompleted(failing("Status 500", true), 10);
  for (std::size_t i = 0; i < maxErrorMessages + 5; ++i) counters.countCompleted(failing("unique " + std::to_string(i), false), 10);
  const LoadStats stats = counters.publish(1000, LoadStatus::done);
  ASSERT_EQ(stats.errorMessages.size(), maxErrorMessages);
  EXPECT_EQ(stats.errorMessages[0], (ErrorCount{"A", "Status: Status 500", 3}));
  EXPECT_EQ(stats.errorMessages[1].count, 1);
  EXPECT_EQ(stats.otherErrors, 7);  // the cap was reached after 98 unique ones
  EXPECT_EQ(stats.steps[0].errors, 4 + static_cast<std::int64_t>(maxErrorMessages) + 5);
}

TEST(LoadStatistics, JsonReadsBackWhatItWrote) {
  LoadCounters counters(twoSteps());
  counters.countCompleted(caseRun(RunStatus::failed, 40, {stepTime("id-A", RunStatus::failed, 12)}), 300);
  const LoadStats stats = counters.publish(1200, LoadStatus::cancelled);
  const LoadStats back = loadStatsFromJson(toJson(stats));
  EXPECT_EQ(toJson(back), toJson(stats));
  EXPECT_EQ(back.steps, stats.steps);
  EXPECT_EQ(back.timeline, stats.timeline);
  EXPECT_EQ(back.errorMessages, stats.errorMessages);
  EXPECT_THROW(loadStatsFromJson(nlohmann::ordered_json{{"runs", "many"}}), std::invalid_argument);
  EXPECT_EQ(loadStatsFromJson(nlohmann::ordered_json::object()).runs, 0);
}

TEST(LoadStatistics, NothingYetAtTheStart) {
  // Both the elapsed time and the number of runs are zero here, so the rate and the average must
  // come out as 0 instead of a division by zero. The timeline already has its point for second 0.
  const LoadStats stats = LoadCounters(twoSteps()).publish(0, LoadStatus::running);
  EXPECT_EQ(stats.tps, 0);
  EXPECT_EQ(stats.avgRunMs, 0);
  EXPECT_EQ(stats.timeline, (std::vector<TimelinePoint>{{0, 0, 0, 0}}));
  EXPECT_EQ(stats.steps[0].min, 0);
}

TEST(LoadStatistics, SamplesAreCappedButEveryTimeStillCounts) {
  model::TestCase testCase;
  testCase.steps = {makeStep("A", model::PropertiesStep{})};
  LoadCounters counters(testCase);
  // The first 100,000 times are 1 ms; the later ones (1000 ms) miss the percentile only.
  for (std::size_t i = 0; i < maxSamplesPerStep + 50000; ++i)
    counters.countCompleted(caseRun(RunStatus::passed, 1, {stepTime("id-A", RunStatus::passed, i < maxSamplesPerStep ? 1 : 1000)}), 10);
  const StepStats step = counters.publish(1000, LoadStatus::done).steps[0];
  EXPECT_EQ(step.count, 150000);
  EXPECT_EQ(step.max, 1000);
  EXPECT_EQ(step.last, 1000);
  // The average covers all times, also those past the cap: (100,000 * 1 + 50,000 * 1000) / 150,000
  // = 334.
  EXPECT_EQ(step.avg, 334);
  // The percentile sees the 100,000 kept samples, all 1 ms. Over all 150,000 times, rank 135,000
  // would give 1000.
  EXPECT_EQ(step.p90, 1);
}

// ---- runs against a local server ----

class LoadRunTest : public ::testing::Test {
 protected:
  // The handler reaches requests through this, so requests is declared before server: it exists
  // before the first request and outlives the server.
  LoadRunTest()
      : server([this](const ServedRequest& request) {
          ++requests;
          if (request.target == "/slow") return ServedResponse{200, "", {}, "slow", std::chrono::milliseconds(300)};
          if (request.target == "/fail") return ServedResponse{500, "", {}, "broken"};
          return ServedResponse{200, "", {{"Content-Type", "application/json"}}, R"({"token": "t-1"})"};
        }),
        session(http, [] { return SystemValues{}; }),
        workers(2) {
    project.id = "p1";
    project.name = "Shop";
    // Steps can reach the server either through base() directly or through the placeholder for
    // this project property.
    project.properties = {{"host", base()}};
    suite.id = "s1";
    suite.name = "Suite";
    suite.properties = {{"n", "0"}};
    testCase.id = "c1";
    testCase.name = "Case";
    testCase.properties = {{"token", "original"}};
  }

  // The trailing slash is dropped because step paths bring their own, as in "/ok".
  std::string base() const {
    std::string address = server.url("/");
    address.pop_back();
    return address;
  }

  // The id stays "l1", because run() finds the load test by it.
  void settings(double threads, model::LimitType type, double limit, double rampUpSec = 0, double delayMs = 0) {
    loadTest = model::LoadTest{"l1", "Load", threads, type, limit, rampUpSec, delayMs};
  }

  // Runs the load test; `during` runs beside it on another thread (for cancelling).
  LoadStats run(const std::function<void()>& during = {}) {
    // The copies go from the inside out, so settings and steps must be complete before run() is
    // called. The target found below points into project, which therefore must not be restructured
    // until the load test has ended.
    testCase.loadTests = {loadTest};
    suite.testCases = {testCase};
    project.testSuites = {suite};
    const LoadTarget target = findLoadTest(project, "l1");
    const LoadSetup setup{project, "", *target.suite, *target.testCase, *target.loadTest};
    // A jthread joins when it leaves scope, so the helper has finished when run() returns, and
    // also when it throws.
    std::jthread beside;
    if (during) beside = std::jthread(during);
    auto stats = runLoadTest(session, workers, http, setup, text::Language::en, [this](const LoadStats& s) {
      std::lock_guard lock(mutex);
      published.push_back(s);
    });
    // An empty result means the load test did not start; throwing fails the test here instead of
    // reading statistics that don't exist.
    if (!stats) throw std::runtime_error("not started");
    return *stats;
  }

  // Waits (bounded, 30 s) until a publication shows `activeUsers` users at work, and cancels.
  std::function<void()> cancelOnceActive(std::int64_t activeUsers) {
    return [this, activeUsers] {
      auto seen = [&] {
        std::lock_guard lock(mutex);
        return std::ranges::any_of(published, [&](const LoadStats& s) { return s.activeUsers == activeUsers; });
      };
      for (int i = 0; i < 3000 && !seen(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      session.cancel();
    };
  }

  std::atomic<int> requests{0};
  net::HttpClient http;
  LoopbackServer server;
  RunSession session;
  LoadWorkers workers;
  model::Project project;
  model::TestSuite suite;
  model::TestCase testCase;
  model::LoadTest loadTest;
  // Guards published while a load test runs. The tests read the list without the lock, after run()
  // has returned.
  std::mutex mutex;
  std::vector<LoadStats> published;
};

TEST_F(LoadRunTest, ACountLimitStartsExactlyThatManyRuns) {
  struct Case {
    double users;
    double limit;
  };
  // Covers more users than runs (10 for 5), a limit that doesn't divide evenly (7 runs for 3
  // users) and a limit of 0, which ends as done without a run but still publishes its statistics.
  const Case cases[] = {{1, 1}, {10, 5}, {3, 7}, {4, 40}, {2, 0}};
  testCase.steps = {restStep("Get", "${#Project#host}", "/ok")};
  for (const auto& c : cases) {
    // Both collect across calls of run(), so each case has to start them afresh.
    requests = 0;
    published.clear();
    settings(c.users, model::LimitType::count, c.limit);
    const LoadStats stats = run();
    const auto expected = static_cast<std::int64_t>(c.limit);
    SCOPED_TRACE(std::to_string(c.users) + " users, " + std::to_string(expected) + " runs");
    EXPECT_EQ(stats.status, LoadStatus::done);
    EXPECT_EQ(stats.runs, expected);
    EXPECT_EQ(requests.load(), expected);
    EXPECT_EQ(stats.failedRuns, 0);
    EXPECT_EQ(stats.activeUsers, 0);
    EXPECT_EQ(stats.steps.at(0).count, expected);
    std::int64_t timelineRuns = 0;
    for (const auto& point : stats.timeline) timelineRuns += point.runs;
    EXPECT_EQ(timelineRuns, expected);
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().runs, stats.runs) << "the final statistics are published last";
    EXPECT_EQ(published.back().status, LoadStatus::done);
  }
}

// Virtual users share one OAuth 2.0 token: the authorization server is asked once.
TEST_F(LoadRunTest, UsersShareOneOAuthToken) {
  const velmora::test_support::OAuthServer::Setup oauthSetup{VELMORA_SOURCE_DIR "/tests/peers"};
  if (!velmora::test_support::OAuthServer::installed(oauthSetup.peers)) GTEST_SKIP() << "npm oauth2-mock-server is not installed";
  velmora::test_support::TempDir folder;
  velmora::test_support::OAuthServer oauth(folder.path(), oauthSetup);
  project.id = "load-oauth";  // a scope of its own in the process's token cache
  model::AuthSettings auth;
  auth.type = model::AuthType::oauth2;
  auth.oauth2.tokenUrl = oauth.url();
  auth.oauth2.clientId = "velmora-test";
  auth.oauth2.clientSecret = "s3cret";
  project.auth = auth;
  testCase.steps = {restStep("Get", "${#Project#host}", "/ok")};
  // A header may carry the same token again, read through expansion.
  std::get<model::RestRequestStep>(testCase.steps[0].body).request.headers = {{"X-Token", "${#OAuth2#accessToken}", true}};
  settings(10, model::LimitType::count, 40);
  const LoadStats stats = run();
  EXPECT_EQ(stats.runs, 40);
  EXPECT_EQ(stats.failedRuns, 0);
  std::set<std::string> tokens;
  for (const auto& request : server.requests()) {
    for (const auto& value : request.values("Authorization")) tokens.insert(value);
    for (const auto& value : request.values("X-Token")) tokens.insert("Bearer " + value);
  }
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_TRUE(tokens.begin()->starts_with("Bearer ey"));

  std::promise<net::HttpOutcome> seen;
  net::httpRequest(http, {"GET", oauth.url("/test/requests"), {}, std::nullopt, 10000, {}},
                   [&seen](net::HttpOutcome outcome) { seen.set_value(std::move(outcome)); });
  const auto outcome = seen.get_future().get();
  EXPECT_EQ(nlohmann::json::parse(std::get<net::HttpResponse>(outcome).body).size(), 1u);
}

TEST_F(LoadRunTest, ATimeLimitRunsAtLeastThatLongAndFinishesRunsUnderWay) {
  testCase.steps = {restStep("Slow", base(), "/slow"), makeStep("Disabled", model::PropertiesStep{})};
  testCase.steps[1].disabled = true;
  settings(3, model::LimitType::time, 1, 0, 100);
  const LoadStats stats = run();
  EXPECT_EQ(stats.status, LoadStatus::done);
  EXPECT_GE(stats.elapsedMs, 1000);
  EXPECT_LT(stats.elapsedMs, 10000);
  // Three users, each at most one 300 ms run plus 100 ms pause per 400 ms, all runs finished.
  EXPECT_GE(stats.runs, 3);
  // With 400 ms per round a user can start at about 0, 400 and 800 ms, which makes 9 runs for
  // three users; 12 leaves room for one more start each.
  EXPECT_LE(stats.runs, 12);
  EXPECT_EQ(stats.runs, requests.load());
  // The server answers after 300 ms; 250 leaves slack for timer and clock differences.
  EXPECT_GE(stats.steps[0].min, 250);
  EXPECT_GE(stats.steps[0].p90, stats.steps[0].min);
  EXPECT_EQ(stats.steps[1], (StepStats{"id-Disabled", "Disabled", 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_GE(published.size(), 2u) << "published while running and at the end";
  EXPECT_EQ(published.front().status, LoadStatus::running);
}

TEST_F(LoadRunTest, FailuresAreCountedNeverRaised) {
  const velmora::test_support::RefusingPort refusing;
  const std::uint16_t closed = refusing.port();
  testCase.abortOnError = false;
  testCase.steps = {restStep("Refused", "http://127.0.0.1:" + std::to_string(closed), "/x"), restStep("Fail", base(), "/fail")};
  model::Assertion status;
  status.type = model::AssertionType::httpStatus;
  status.name = "Status";
  status.codes = "200";
  std::get<model::RestRequestStep>(testCase.steps[1].body).assertions = {status};
  settings(2, model::LimitType::count, 6);
  const LoadStats stats = run();
  EXPECT_EQ(stats.runs, 6);
  EXPECT_EQ(stats.failedRuns, 6);
  EXPECT_EQ(stats.steps[0].errors, 6);
  EXPECT_EQ(stats.steps[1].errors, 6);
  std::int64_t errors = 0;
  for (const auto& point : stats.timeline) errors += point.errors;
  EXPECT_EQ(errors, 6);
}

TEST_F(LoadRunTest, CancellingEndsRampUpWaitsAndRunsAtOnce) {
  struct Case {
    const char* name;
    double users;
    double rampUpSec;
    std::string path;
  };
  const Case cases[] = {{"during the ramp-up", 4, 60, "/ok"}, {"during slow runs", 5, 0, "/slow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    requests = 0;
    testCase.steps = {restStep("Get", base(), c.path), delayStep("Wait", 50)};
    settings(c.users, model::LimitType::time, 120, c.rampUpSec);
    const auto expectedActive = c.rampUpSec > 0 ? 1 : static_cast<std::int64_t>(c.users);
    const LoadStats stats = run(cancelOnceActive(expectedActive));
    EXPECT_EQ(stats.status, LoadStatus::cancelled);
    EXPECT_LT(stats.elapsedMs, 20000) << "waits end on cancellation";
    EXPECT_EQ(stats.activeUsers, 0);
    EXPECT_LE(stats.runs, requests.load()) << "runs cut short are not counted";
    EXPECT_FALSE(session.running());
    std::int64_t mostActive = 0;
    for (const auto& s : published) mostActive = std::max(mostActive, s.activeUsers);
    EXPECT_EQ(mostActive, expectedActive) << "users still waiting never start";
  }
}

TEST_F(LoadRunTest, RunsWorkOnCopiesSoTheProjectStaysUnchanged) {
  model::PropertyTransfer take;
  take.name = "take";
  take.source = {"Get", "Response", "$.token"};
  take.target = {"#TestCase#", "token", ""};
  model::PropertyTransfer count;
  count.name = "count";
  count.source = {"#TestCase#", "token", ""};
  count.target = {"#TestSuite#", "n", ""};
  // Check reads the token before Move overwrites it, so it asks for /original. A write leaking in
  // from another run would make it ask for /t-1.
  testCase.steps = {restStep("Check", base(), "/${#TestCase#token}"), restStep("Get", base(), "/ok"),
                    transferStep("Move", {take, count})};
  settings(3, model::LimitType::count, 9);
  // Put together the same way as in run(), so the comparison afterwards shows changes made by the
  // runs and not by the setup.
  const model::Project before = [&] {
    testCase.loadTests = {loadTest};
    suite.testCases = {testCase};
    model::Project copy = project;
    copy.testSuites = {suite};
    return copy;
  }();
  const LoadStats stats = run();
  EXPECT_EQ(stats.runs, 9);
  EXPECT_EQ(stats.failedRuns, 0);
  EXPECT_EQ(stats.steps[2].count, 9);
  EXPECT_EQ(project, before);
  // Every run starts from the original value: no run sees another run's write.
  int original = 0;
  for (const auto& request : server.requests()) original += request.target == "/original";
  EXPECT_EQ(original, 9);
}

TEST_F(LoadRunTest, AnotherRunBlocksALoadTest) {
  testCase.steps = {delayStep("Wait", 10)};
  settings(1, model::LimitType::count, 1);
  testCase.loadTests = {loadTest};
  suite.testCases = {testCase};
  project.testSuites = {suite};
  const LoadTarget target = findLoadTest(project, "l1");
  const LoadSetup setup{project, "", *target.suite, *target.testCase, *target.loadTest};
  // Starts as true, so that a false afterwards also proves the callback below was called.
  bool inner = true;
  // The load test is tried from inside the exclusive run, while the session is taken. run() is no
  // use here, since it throws when the load test doesn't start.
  session.runExclusive(project, text::Language::en, [&](const RunDependencies&, const RunSignal&) {
    inner = runLoadTest(session, workers, http, setup, text::Language::en, {}).has_value();
  });
  EXPECT_FALSE(inner);
}

TEST_F(LoadRunTest, FiveHundredUsersHoldNoThreadEach) {
  // Linux lists one entry per thread of the process in this directory.
  auto threads = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  };
  const std::size_t before = threads();
  std::atomic<std::size_t> most{0};
  std::atomic<std::int64_t> mostActive{0};
  // Samples the thread count while the users are under way (bounded: 5 s).
  auto sample = [&] {
    for (int i = 0; i < 500 && !session.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int i = 0; i < 100 && session.running(); ++i) {
      most = std::max(most.load(), threads());
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  testCase.steps = {propertiesStep("Set", {{"a", "1"}}), delayStep("Wait", 200)};
  // Five runs per user at 200 ms or more each keep the users busy for about a second, long enough
  // for a publication with all 500 active and for several samples 50 ms apart.
  settings(500, model::LimitType::count, 2500);
  const LoadStats stats = run(sample);
  for (const auto& s : published) mostActive = std::max(mostActive.load(), s.activeUsers);
  EXPECT_EQ(stats.status, LoadStatus::done);
  EXPECT_EQ(stats.runs, 2500);
  EXPECT_EQ(stats.failedRuns, 0);
  EXPECT_EQ(mostActive.load(), 500) << "every user was under way at once";
  // Without a single sample the upper bound below would hold trivially.
  ASSERT_GT(most.load(), 0u);
  // The sampler and a small worker pool come and go; nothing grows with the users.
  EXPECT_LE(most.load(), before + 16) << before << " threads before the load test";
}

TEST(LoadTargets, ByIdNameOrCaseSlashName) {
  model::Project project;
  project.testSuites.resize(1);
  auto& cases = project.testSuites[0].testCases;
  cases.resize(2);
  cases[0].name = "Login";
  cases[0].loadTests = {model::LoadTest{"l1", "Load"}, model::LoadTest{"l2", "Peak"}};
  cases[1].name = "Order";
  cases[1].loadTests = {model::LoadTest{"l3", "Load"}};
  struct Case {
    const char* name;
    const char* id;  // "" : none
  };
  // "Load" exists in both cases and is ambiguous, so it finds nothing; the case name before the
  // slash settles it. "Peak" is unique and needs no case name.
  const Case cases_[] = {{"Peak", "l2"}, {"Load", ""}, {"Login/Load", "l1"}, {"Order/Load", "l3"}, {"Order/Peak", ""}, {"Nope", ""}};
  for (const auto& c : cases_) {
    const LoadTarget found = findLoadTestByName(project, c.name);
    EXPECT_EQ(found.loadTest ? found.loadTest->id : "", c.id) << c.name;
  }
  // Compares addresses: the target points into the given project and holds no copy, so it is valid
  // just as long as these vectors stay in place.
  EXPECT_EQ(findLoadTest(project, "l3").testCase, &cases[1]);
  EXPECT_EQ(findLoadTest(project, "x").loadTest, nullptr);
}

TEST(LoadTargets, UsersAreClampedToTheLimit) {
  struct Case {
    double threads;
    std::size_t maxUsers;
    std::size_t users;
  };
  const Case cases[] = {{0, 500, 1},     {-3, 500, 1},       {1, 500, 1},         {5.7, 500, 5},
                        {500, 500, 500}, {10000, 500, 500},  {std::nan(""), 500, 1}, {2000, 5000, 2000},
                        {2000, 0, 1},    {1e9, 1000000, highestMaxLoadUsers}};
  for (const auto& c : cases) {
    model::LoadTest settings;
    settings.threads = c.threads;
    EXPECT_EQ(loadUsers(settings, c.maxUsers), c.users) << c.threads << " of " << c.maxUsers;
  }
  model::LoadTest settings;
  settings.threads = 900;
  EXPECT_EQ(loadUsers(settings), defaultMaxLoadUsers);
}

}  // namespace
}  // namespace velmora::testing
