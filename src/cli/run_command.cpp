// `velmora-cli run PROJECT_FILE`: runs a project's test suites headless for CI, one line per
// case, a summary, JUnit and JSON reports; Ctrl+C cancels and still writes what ran.
#include "cli/run_reports.h"
#include "cli/cli_support.h"
#include "cli/subcommand.h"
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

using runner::CaseResult;
using runner::RunStatus;

// CLI11 fills this while parsing. An empty `junit` or `json` writes no report, and empty lists
// leave the choice to the disabled flags.
struct RunOptions {
  std::string projectFile;
  std::vector<std::string> suites;
  std::vector<std::string> cases;
  std::string env;
  std::string junit;
  std::string json;
};

// What to run: per suite the cases to run and the disabled ones it leaves out.
struct Plan {
  struct Suite {
    // Points into the project given to makePlan, as `cases` does, so that project must outlive the
    // plan and its suites must stay where they are.
    const model::TestSuite* suite;
    std::vector<const model::TestCase*> cases;
    std::vector<std::string> skipped;
  };
  std::vector<Suite> suites;
  std::string environmentId;
};

// Gives the plan, or a message text when a name matches nothing. The walk follows the project's
// order, not the order of the options, so a suite named twice still runs once.
std::variant<Plan, std::string> makePlan(const model::Project& project, const RunOptions& options,
                                         text::Language language) {
  Plan plan;
  for (const std::string& name : options.suites)
    if (std::ranges::find(project.testSuites, name, &model::TestSuite::name) == project.testSuites.end())
      return text::message(language, "cli.noSuite", {{"name", name}});
  // Starts as all requested case names and shrinks as they are found. std::erase drops every equal
  // entry, so a repeated --case is settled by one match; what remains exists in no selected suite.
  std::vector<std::string> unmatched = options.cases;
  for (const auto& suite : project.testSuites) {
    const bool named = std::ranges::find(options.suites, suite.name) != options.suites.end();
    // With --suite the names alone decide, so a named suite runs even when disabled. Without it
    // disabled suites drop out, unless --case is given: then they are searched too.
    if (options.suites.empty() ? (suite.disabled && options.cases.empty()) : !named) continue;
    Plan::Suite entry{&suite, {}, {}};
    for (const auto& testCase : suite.testCases) {
      if (!options.cases.empty()) {
        // Naming a case overrides its disabled flag. The cases not named are dropped silently and
        // do not count as skipped.
        if (std::ranges::find(options.cases, testCase.name) == options.cases.end()) continue;
        std::erase(unmatched, testCase.name);
        entry.cases.push_back(&testCase);
      } else if (testCase.disabled) {
        entry.skipped.push_back(testCase.name);
      } else {
        entry.cases.push_back(&testCase);
      }
    }
    // A suite with only disabled cases stays in, so that they show up as skipped.
    if (!entry.cases.empty() || !entry.skipped.empty()) plan.suites.push_back(std::move(entry));
  }
  if (!unmatched.empty()) return text::message(language, "cli.noCase", {{"name", unmatched.front()}});
  return plan;
}

std::string statusText(RunStatus status, text::Language language) {
  return text::message(language, "status." + std::string(runner::toText(status)));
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

bool writeReport(const std::string& path, const std::string& content) {
  if (path.empty()) return true;
  auto written = sys::writeTextFile(path, content);
  if (auto* error = std::get_if<sys::FileError>(&written)) {
    std::cerr << error->message << '\n';
    return false;
  }
  return true;
}

int runTests(const RunOptions& options, text::Language language) {
  // Comes before the client, session and watch are built: a POSIX thread inherits its creator's
  // signal mask, so threads started later share what is set here.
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

  net::HttpClient http;
  runner::RunSession session(http, systemValues);
  InterruptWatch interrupt(session, stopSignals);
  const bool terminal = stdoutIsTerminal();
  std::mutex output;
  std::string suiteName;
  // Takes no lock: its callers already hold `output`, and a std::mutex must not be locked twice by
  // one thread.
  auto clearProgress = [&] {
    if (terminal) std::cout << clearLine;
  };
  runner::RunObserver observer;
  observer.stepStarted = [&](const CaseResult& result, std::size_t position) {
    if (!terminal) return;
    std::lock_guard lock(output);
    // The line has no newline, so without the flush it could sit in the buffer while the step
    // runs.
    std::cout << clearLine << suiteName << " › " << result.name << " › " << result.steps[position].name << " …" << std::flush;
  };
  Totals totals;
  runner::CaseHooks hooks;
  hooks.ended = [&](const CaseResult& result) {
    std::lock_guard lock(output);
    clearProgress();
    std::cout << suiteName << " › " << result.name << "  " << statusText(result.status, language) << "  " << result.timeMs
              << " ms" << std::endl;
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<SuiteReport> reports;
  for (const auto& entry : plan.suites) {
    // Checked before each suite and each case, so an interrupt keeps the results gathered so far.
    // Suites not yet started are missing from the reports and totals.
    if (interrupt.interrupted()) break;
    suiteName = entry.suite->name;
    SuiteReport report{{entry.suite->id, entry.suite->name, RunStatus::running, 0, {}}, entry.skipped};
    const auto suiteStart = std::chrono::steady_clock::now();
    for (const model::TestCase* testCase : entry.cases) {
      if (interrupt.interrupted()) break;
      auto outcome = session.run(project, {runner::TargetKind::testCase, testCase->id}, plan.environmentId, language,
                                 observer, hooks);
      if (!outcome) continue;
      CaseResult& result = std::get<CaseResult>(*outcome);
      // Must come before the move below, which may leave the result empty.
      totals.add(result);
      report.result.cases.push_back(std::move(result));
    }
    for (std::size_t i = 0; i < entry.skipped.size(); ++i) ++totals.skipped;
    const bool anyFailed = std::ranges::any_of(report.result.cases, [](const CaseResult& c) { return c.status == RunStatus::failed; });
    // Cancelled wins over failed, even if all the suite's cases had ended before the interrupt. A
    // suite without executed cases passes.
    report.result.status = interrupt.interrupted() ? RunStatus::cancelled : anyFailed ? RunStatus::failed : RunStatus::passed;
    report.result.timeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - suiteStart).count();
    reports.push_back(std::move(report));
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
  // `&` instead of `&&`: both operands are evaluated, so the JSON report is still written when the
  // JUnit file fails.
  const bool written = writeReport(options.junit, junitReport(project.name, reports)) &
                       writeReport(options.json, jsonReport(project.name, reports));
  // The order ranks the exit codes: an interrupt gives 130 over all else, an unwritten report
  // gives 2 even with failed cases, and only then does a failed case give 1.
  if (interrupt.interrupted()) return interrupted;
  if (!written) return usage;
  return totals.failed > 0 ? failed : success;
}

}  // namespace

Subcommand addRun(CLI::App& cli, const GlobalOptions& global) {
  // CLI11 writes into these fields when it parses, after this function has returned; the shared
  // pointer captured by the returned function keeps them alive. `global` is captured by reference,
  // so it must outlive that function, and its language is read only at the call.
  auto options = std::make_shared<RunOptions>();
  auto* app = cli.add_subcommand("run", "Run a project's test suites and cases (exit 0: all passed, 1: a case failed)");
  app->add_option("project", options->projectFile, "The project file")->required();
  app->add_option("--suite", options->suites, "A test suite by name (repeatable; default: every enabled suite)");
  app->add_option("--case", options->cases, "A test case by name (repeatable)");
  app->add_option("--env", options->env, "The environment to run with, by name or id");
  app->add_option("--junit", options->junit, "Write a JUnit XML report to this file");
  app->add_option("--json", options->json, "Write the results as JSON to this file");
  return {app, [options, &global] { return runTests(*options, global.language()); }};
}

}  // namespace velmora::cli
