// `velmora-cli run PROJECT_FILE`: runs a project's test suites headless for CI, one line per
// case, a summary, JUnit, JSON and HTML reports, optionally one shard of the cases; Ctrl+C
// cancels and still writes what ran.
#include "cli/run_reports.h"
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/reports/run_html.h"
#include "core/testing/run_session.h"
#include "net/http_client.h"
#include "sys/text_files.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace velmora::cli {
namespace {

using testing::CaseResult;
using testing::RunStatus;

struct RunOptions {
  std::string projectFile;
  std::vector<std::string> suites;
  std::vector<std::string> cases;
  std::string env;
  std::string junit;
  std::string json;
  std::string html;
  std::string shard;
  std::size_t bodyLimit = reports::defaultBodyLimit;
};

// A case of the plan with its place in its suite.
struct PlannedCase {
  const model::TestCase* testCase;
  std::size_t position;
};

// What to run: per suite (with its place in the project) the cases to run and the disabled
// ones it leaves out.
struct Plan {
  struct Suite {
    const model::TestSuite* suite;
    std::size_t position;
    std::vector<PlannedCase> cases;
    std::vector<PlannedCase> skipped;
  };
  std::vector<Suite> suites;
  std::string environmentId;
};

std::variant<Plan, std::string> makePlan(const model::Project& project, const RunOptions& options,
                                         text::Language language) {
  Plan plan;
  for (const std::string& name : options.suites)
    if (std::ranges::find(project.testSuites, name, &model::TestSuite::name) == project.testSuites.end())
      return text::message(language, "cli.noSuite", {{"name", name}});
  std::vector<std::string> unmatched = options.cases;
  for (std::size_t s = 0; s < project.testSuites.size(); ++s) {
    const auto& suite = project.testSuites[s];
    const bool named = std::ranges::find(options.suites, suite.name) != options.suites.end();
    if (options.suites.empty() ? (suite.disabled && options.cases.empty()) : !named) continue;
    Plan::Suite entry{&suite, s, {}, {}};
    for (std::size_t c = 0; c < suite.testCases.size(); ++c) {
      const auto& testCase = suite.testCases[c];
      if (!options.cases.empty()) {
        if (std::ranges::find(options.cases, testCase.name) == options.cases.end()) continue;
        std::erase(unmatched, testCase.name);
        entry.cases.push_back({&testCase, c});
      } else if (testCase.disabled) {
        entry.skipped.push_back({&testCase, c});
      } else {
        entry.cases.push_back({&testCase, c});
      }
    }
    if (!entry.cases.empty() || !entry.skipped.empty()) plan.suites.push_back(std::move(entry));
  }
  if (!unmatched.empty()) return text::message(language, "cli.noCase", {{"name", unmatched.front()}});
  return plan;
}

// Keeps the cases of one shard: every case of the plan (disabled ones too, so the shards'
// reports add up to the whole run's) goes to exactly one part, weighed by its steps.
void keepShard(Plan& plan, const reports::Shard& shard) {
  std::vector<reports::ShardItem> items;
  for (const auto& suite : plan.suites) {
    for (const auto& c : suite.cases) items.push_back({c.testCase->id, c.testCase->steps.size()});
    for (const auto& c : suite.skipped) items.push_back({c.testCase->id, 0});
  }
  const std::vector<int> parts = reports::assignShards(items, shard.count);
  std::size_t at = 0;
  auto keepMine = [&](std::vector<PlannedCase>& cases) {
    std::vector<PlannedCase> kept;
    for (const PlannedCase& c : cases)
      if (parts[at++] == shard.index - 1) kept.push_back(c);
    cases = std::move(kept);
  };
  for (auto& suite : plan.suites) {
    keepMine(suite.cases);
    keepMine(suite.skipped);
  }
  std::erase_if(plan.suites, [](const Plan::Suite& suite) { return suite.cases.empty() && suite.skipped.empty(); });
}

std::string statusText(RunStatus status, text::Language language) {
  return text::message(language, "status." + std::string(testing::toText(status)));
}

struct Totals {
  int passed = 0, failed = 0, skipped = 0, requests = 0, assertionsFailed = 0;

  void add(const CaseResult& result) {
    // Any status besides passed and failed lands in `skipped`, a cancelled case included.
    if (result.status == RunStatus::passed) ++passed;
    else if (result.status == RunStatus::failed) ++failed;
    else ++skipped;
    for (const auto& step : result.steps) {
      if (step.exchange && step.exchange->sent) ++requests;
      for (const auto& assertion : step.assertions) assertionsFailed += assertion.status == RunStatus::failed;
    }
  }
};

int runTests(const RunOptions& options, text::Language language) {
  const sigset_t stopSignals = blockStopSignals();
  std::optional<model::Project> read = readProject(options.projectFile, language);
  if (!read) return usage;
  model::Project& project = *read;
  const auto environment = chooseEnvironment(project, options.env, language);
  if (!environment) return usage;
  auto planned = makePlan(project, options, language);
  if (auto* error = std::get_if<std::string>(&planned)) {
    std::cerr << "velmora-cli run: " << *error << '\n';
    return usage;
  }
  Plan& plan = std::get<Plan>(planned);
  plan.environmentId = *environment;
  std::optional<reports::Shard> shard;
  if (!options.shard.empty()) {
    shard = reports::parseShard(options.shard);
    if (!shard) {
      std::cerr << "velmora-cli run: " << text::message(language, "cli.badShard", {{"shard", options.shard}}) << '\n';
      return usage;
    }
    keepShard(plan, *shard);
  }
  // Read before the run: property writes must not turn a secret into a shown value.
  const reports::SecretMask secrets = reports::secretsOf(project);

  net::HttpClient http;
  testing::RunSession session(http, systemValues);
  InterruptWatch interrupt(session, stopSignals);
  const bool terminal = stdoutIsTerminal();
  std::mutex output;
  std::string suiteName;
  auto clearProgress = [&] {
    if (terminal) std::cout << clearLine;
  };
  testing::RunObserver observer;
  observer.stepStarted = [&](const CaseResult& result, std::size_t position) {
    if (!terminal) return;
    std::lock_guard lock(output);
    std::cout << clearLine << suiteName << " › " << result.name << " › " << result.steps[position].name << " …" << std::flush;
  };
  Totals totals;
  testing::CaseHooks hooks;
  hooks.ended = [&](const CaseResult& result) {
    std::lock_guard lock(output);
    clearProgress();
    std::cout << suiteName << " › " << result.name << "  " << statusText(result.status, language) << "  " << result.timeMs
              << " ms" << std::endl;
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<SuiteReport> suiteReports;
  for (const auto& entry : plan.suites) {
    if (interrupt.interrupted()) break;
    suiteName = entry.suite->name;
    SuiteReport report{{entry.suite->id, entry.suite->name, RunStatus::running, 0, {}}, {}, entry.position, {}};
    for (const PlannedCase& c : entry.skipped) report.skippedCases.push_back({c.testCase->id, c.testCase->name, c.position});
    const auto suiteStart = std::chrono::steady_clock::now();
    for (const PlannedCase& planned : entry.cases) {
      if (interrupt.interrupted()) break;
      auto outcome = session.run(project, {testing::TargetKind::testCase, planned.testCase->id}, plan.environmentId, language,
                                 observer, hooks);
      if (!outcome) continue;
      CaseResult& result = std::get<CaseResult>(*outcome);
      totals.add(result);
      report.result.cases.push_back(std::move(result));
      report.casePositions.push_back(planned.position);
    }
    for (std::size_t i = 0; i < entry.skipped.size(); ++i) ++totals.skipped;
    const bool anyFailed = std::ranges::any_of(report.result.cases, [](const CaseResult& c) { return c.status == RunStatus::failed; });
    report.result.status = interrupt.interrupted() ? RunStatus::cancelled : anyFailed ? RunStatus::failed : RunStatus::passed;
    report.result.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - suiteStart).count();
    suiteReports.push_back(std::move(report));
  }
  const auto totalMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  {
    std::lock_guard lock(output);
    clearProgress();
    std::cout << text::message(language, "cli.run.summary",
                               {{"passed", std::to_string(totals.passed)}, {"failed", std::to_string(totals.failed)},
                                {"skipped", std::to_string(totals.skipped)}, {"requests", std::to_string(totals.requests)},
                                {"assertions", std::to_string(totals.assertionsFailed)}, {"time", std::to_string(totalMs)}})
              << std::endl;
  }
  const reports::RunReport run{project.name, std::move(suiteReports), shard};
  const bool written =
      writeReports({options.junit, options.json, options.html}, run, language, {options.bodyLimit, secrets});
  if (interrupt.interrupted()) return interrupted;
  if (!written) return usage;
  return totals.failed > 0 ? failed : success;
}

}  // namespace

Subcommand addRun(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<RunOptions>();
  auto* app = cli.add_subcommand("run", "Run a project's test suites and cases (exit 0: all passed, 1: a case failed)");
  app->add_option("project", options->projectFile, "The project file")->required();
  app->add_option("--suite", options->suites, "A test suite by name (repeatable; default: every enabled suite)");
  app->add_option("--case", options->cases, "A test case by name (repeatable)");
  app->add_option("--env", options->env, "The environment to run with, by name or id");
  app->add_option("--junit", options->junit, "Write a JUnit XML report to this file");
  app->add_option("--json", options->json, "Write the results as JSON to this file");
  app->add_option("--html", options->html, "Write a self-contained HTML report to this file");
  app->add_option("--body-limit", options->bodyLimit, "Bodies in the HTML report are cut past this many bytes (0: never)");
  app->add_option("--shard", options->shard, "Run only part K of N of the selected cases (K/N; stable, balanced by steps)");
  return {app, [options, &global] { return runTests(*options, global.language()); }};
}

}  // namespace velmora::cli
