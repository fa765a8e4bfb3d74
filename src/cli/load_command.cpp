// `velmora-cli load PROJECT_FILE --test NAME`: runs a load test headless with optional
// overrides, a live line every second on a terminal, the tiles and the step table at the end,
// the final statistics as JSON; Ctrl+C cancels and still prints and writes them.
#include "cli/cli_support.h"
#include "cli/subcommand.h"
#include "core/reports/load_html.h"
#include "core/testing/load_export.h"
#include "core/text/js.h"
#include "core/testing/load_session.h"
#include "net/http_client.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <variant>

namespace velmora::cli {
namespace {

using testing::LoadStats;

struct LoadOptions {
  std::string projectFile;
  std::string test;
  std::string env;
  std::optional<double> users;
  std::optional<double> seconds;
  std::optional<double> runs;
  std::optional<double> rampUp;
  std::size_t maxUsers = testing::defaultMaxLoadUsers;
  std::string json;
  std::string html;
  std::string exportFormat;
  std::string outputDir;
  bool failOnErrors = false;
};

// One decimal, with the language's decimal mark.
std::string oneDecimal(double value, text::Language language) {
  char buffer[64];
  // Rounds to one decimal: 12.34 gives "12.3", or "12,3" in German. No thousands separators are
  // asked for, so the point is the one character to replace.
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text(buffer);
  if (language == text::Language::de) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// In percent: 3 failed of 40 runs give 7.5. Before the first run has finished the count is 0, and
// the early return avoids dividing by it.
double failedRate(const LoadStats& stats) {
  return stats.runs == 0 ? 0 : static_cast<double>(stats.failedRuns) / static_cast<double>(stats.runs) * 100;
}

// Builds one line without a line feed, since the caller redraws it in place. Elapsed time is
// turned from milliseconds into seconds, so 12345 shows as 12.3 s.
std::string liveLine(const LoadStats& stats, text::Language language) {
  return oneDecimal(static_cast<double>(stats.elapsedMs) / 1000, language) + " s · " + std::to_string(stats.runs) + " " +
         text::message(language, "load.tile.runs") + " · " + oneDecimal(stats.tps, language) + " " +
         text::message(language, "load.tile.perSecond") + " · " +
         text::message(language, "load.tile.failed", {{"rate", oneDecimal(failedRate(stats), language)}}) + ": " +
         std::to_string(stats.failedRuns) + " · " + std::to_string(stats.avgRunMs) + " ms " +
         text::message(language, "load.tile.avg");
}

std::string tiles(const LoadStats& stats, text::Language language) {
  const std::string state = stats.status == testing::LoadStatus::cancelled ? "load.tile.cancelled" : "load.tile.done";
  return std::to_string(stats.runs) + " " + text::message(language, "load.tile.runs") + "\n" +
         oneDecimal(stats.tps, language) + " " + text::message(language, "load.tile.perSecond") + "\n" +
         std::to_string(stats.avgRunMs) + " ms " + text::message(language, "load.tile.avg") + "\n" +
         std::to_string(stats.failedRuns) + " " +
         text::message(language, "load.tile.failed", {{"rate", oneDecimal(failedRate(stats), language)}}) + "\n" +
         oneDecimal(static_cast<double>(stats.elapsedMs) / 1000, language) + " s " + text::message(language, state) + "\n";
}

std::string stepTable(const LoadStats& stats, text::Language language) {
  std::vector<std::vector<std::string>> rows{{text::message(language, "load.col.step"), text::message(language, "assertions.count"),
                                              "Min", "Ø", "90 %", "95 %", "99 %", "Max", text::message(language, "load.col.last"),
                                              text::message(language, "load.col.errors")}};
  for (const auto& step : stats.steps)
    rows.push_back({step.name, std::to_string(step.count), std::to_string(step.min), std::to_string(step.avg),
                    std::to_string(step.p90), std::to_string(step.p95), std::to_string(step.p99), std::to_string(step.max),
                    std::to_string(step.last), std::to_string(step.errors)});
  // Widths in code points, so "Ø" and umlauts line up.
  auto width = [](const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
  };
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], width(row[i]));
  std::string out = text::message(language, "load.steps") + "\n";
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - width(row[i]), ' ');
      line += i == 0 ? row[i] + pad : "  " + pad + row[i];  // names left, numbers right
    }
    out += line + "\n";
  }
  return out + text::message(language, "load.ms") + "\n";
}

// The load test's settings with the command line's overrides, or the usage error.
std::variant<model::LoadTest, std::string> settingsFor(const model::LoadTest& stored, const LoadOptions& options) {
  // Works on a copy, so the overrides hold for this run and the project's stored test stays
  // unchanged.
  model::LoadTest settings = stored;
  if (options.seconds && options.runs) return "--seconds and --runs exclude each other";
  if (options.users) settings.threads = *options.users;
  // Limit type and value have to change together: a stored limit of 100 runs with --seconds 30
  // becomes a time limit of 30, not 30 runs. The braces fill the record by position, so they must
  // follow its field order. Users were set before and are carried over through settings.threads;
  // the ramp-up override comes afterwards for the same reason.
  if (options.seconds) settings = {settings.id, settings.name, settings.threads, model::LimitType::time, *options.seconds,
                                   settings.rampUpSec, settings.delayMs};
  if (options.runs) settings = {settings.id, settings.name, settings.threads, model::LimitType::count, *options.runs,
                                settings.rampUpSec, settings.delayMs};
  if (options.rampUp) settings.rampUpSec = *options.rampUp;
  return settings;
}

std::string environmentName(const model::Project& project, const std::string& id) {
  if (project.environments)
    for (const auto& environment : *project.environments)
      if (environment.id == id) return environment.name;
  return {};
}

// Writes the Artillery script (and its processor) into the folder and lists what it left out.
int exportLoadTest(const testing::LoadSetup& setup, const std::string& dir, text::Language language) {
  const auto [system, env] = systemValues();
  const testing::ArtilleryExport exported = testing::exportArtillery(setup, system, env, language);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  for (const auto& file : exported.files) {
    const std::string path = (std::filesystem::path(dir) / file.name).string();
    if (!writeFile(path, file.content, language)) return usage;
    std::cout << path << '\n';
  }
  for (const auto& secret : exported.secrets) std::cout << secret.text << '\n';
  if (!exported.notCarried.empty()) std::cout << text::message(language, "artillery.notCarried") << '\n';
  for (const auto& line : exported.notCarried) std::cout << "- " << line << '\n';
  return success;
}

// Each user holds a connection: lets the process open as many as the hard limit allows.
void allowDescriptorsFor(std::size_t users) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(users) * 2 + 256);
  if (wanted > limit.rlim_cur) {
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int runLoadCommand(const LoadOptions& options, text::Language language) {
  const sigset_t stopSignals = blockStopSignals();
  std::optional<model::Project> read = readProject(options.projectFile, language);
  if (!read) return usage;
  const model::Project& project = *read;
  const testing::LoadTarget target = testing::findLoadTestByName(project, options.test);
  if (!target.loadTest) {
    std::cerr << "velmora-cli load: " << text::message(language, "cli.noLoadTest", {{"name", options.test}}) << '\n';
    return usage;
  }
  if (target.testCase->steps.empty()) {
    std::cerr << "velmora-cli load: " << text::message(language, "cli.noSteps", {{"name", target.testCase->name}})
              << '\n';
    return usage;
  }
  auto settings = settingsFor(*target.loadTest, options);
  if (auto* error = std::get_if<std::string>(&settings)) {
    std::cerr << "velmora-cli load: " << *error << '\n';
    return usage;
  }
  const auto environment = chooseEnvironment(project, options.env, language);
  if (!environment) return usage;

  const model::LoadTest& chosen = std::get<model::LoadTest>(settings);
  if (chosen.threads > static_cast<double>(options.maxUsers))
    std::cerr << "velmora-cli load: "
              << text::message(language, "cli.load.clamped",
                               {{"users", text::jsNumberText(chosen.threads)}, {"max", std::to_string(options.maxUsers)}})
              << '\n';
  if (!options.exportFormat.empty()) {
    const testing::LoadSetup setup{project, *environment, *target.suite, *target.testCase, chosen, options.maxUsers};
    return exportLoadTest(setup, options.outputDir, language);
  }

  allowDescriptorsFor(testing::loadUsers(chosen, options.maxUsers));
  // Load traffic takes the lean path for plain http://; VELMORA_LOAD_LIBCURL=1 keeps all of it on
  // libcurl (the bench measures both, and it is a way out should the lean path ever misbehave).
  net::HttpClient http({.plainHttp = std::getenv("VELMORA_LOAD_LIBCURL") == nullptr});
  testing::RunSession session(http, systemValues);
  const testing::LoadWorkers workers;
  InterruptWatch interrupt(session, stopSignals);
  const bool terminal = stdoutIsTerminal();
  std::int64_t shownSecond = 0;
  auto publish = [&](const LoadStats& stats) {
    if (!terminal || stats.status != testing::LoadStatus::running || stats.elapsedMs / 1000 <= shownSecond) return;
    shownSecond = stats.elapsedMs / 1000;
    std::cout << clearLine << liveLine(stats, language) << std::flush;
  };
  const testing::LoadSetup setup{project, *environment, *target.suite, *target.testCase, chosen, options.maxUsers};
  const auto stats = testing::runLoadTest(session, workers, http, setup, language, publish);
  if (terminal) std::cout << clearLine;
  if (!stats) return usage;  // cannot happen: the session is ours alone
  std::cout << tiles(*stats, language) << '\n' << stepTable(*stats, language) << std::flush;
  if (!options.json.empty() && !writeFile(options.json, testing::toJson(*stats).dump(2) + "\n", language)) return usage;
  if (!options.html.empty()) {
    const reports::LoadReport report{project.name, target.testCase->name, setup.settings,
                                     environmentName(project, *environment), *stats};
    const std::string page = reports::loadReportHtml(report, language, reports::secretsOf(project));
    if (!writeFile(options.html, page, language)) return usage;
  }
  if (interrupt.interrupted()) return interrupted;
  return options.failOnErrors && stats->failedRuns > 0 ? failed : success;
}

}  // namespace

Subcommand addLoad(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<LoadOptions>();
  auto* app = cli.add_subcommand("load", "Run a load test (exit 0; 1 with --fail-on-errors when a run failed)");
  app->add_option("project", options->projectFile, "The project file")->required();
  app->add_option("--test", options->test, "The load test by name, or CASE/LOADTEST")->required();
  app->add_option("--users", options->users, "Virtual users (at most --max-users)")
      ->check(numberIn(1, static_cast<double>(testing::highestMaxLoadUsers)));
  app->add_option("--max-users", options->maxUsers, "The most users a load test starts (500; more need memory and file descriptors)")
      ->check(numberIn(1, static_cast<double>(testing::highestMaxLoadUsers)));
  app->add_option("--seconds", options->seconds, "Stop after this many seconds")->check(numberIn(0, std::numeric_limits<double>::max(), true));
  app->add_option("--runs", options->runs, "Stop after this many runs")->check(numberIn(0, std::numeric_limits<double>::max(), true));
  app->add_option("--ramp-up", options->rampUp, "Seconds until the last user starts")->check(numberIn(0, std::numeric_limits<double>::max()));
  app->add_option("--env", options->env, "The environment to run with, by name or id");
  app->add_option("--json", options->json, "Write the final statistics with the timeline as JSON to this file");
  app->add_option("--html", options->html, "Write the final statistics as a self-contained HTML report with charts");
  app->add_flag("--fail-on-errors", options->failOnErrors, "Exit 1 when any run failed");
  auto* exportOption = app->add_option("--export", options->exportFormat, "Write the load test as a script for another engine instead of running it")
                           ->check(CLI::IsMember({"artillery"}));
  auto* output = app->add_option("-o,--output", options->outputDir, "The folder the exported files go to");
  exportOption->needs(output);
  output->needs(exportOption);
  return {app, [options, &global] { return runLoadCommand(*options, global.language()); }};
}

}  // namespace velmora::cli
