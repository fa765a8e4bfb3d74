// `velmora-cli report merge A.json B.json …`: the JSON reports of a run's shards as one report
// (JSON, JUnit, HTML), as the last job of a CI matrix writes it.
#include "cli/cli_support.h"
#include "cli/run_reports.h"
#include "cli/subcommand.h"
#include "core/reports/run_html.h"

#include <iostream>
#include <memory>
#include <stdexcept>

namespace velmora::cli {
namespace {

struct MergeOptions {
  std::vector<std::string> inputs;
  std::string html;
  std::string junit;
  std::string json;
  std::string project;  // for the secrets the HTML report masks
  std::size_t bodyLimit = reports::defaultBodyLimit;
};

int merge(const MergeOptions& options, text::Language language) {
  reports::SecretMask secrets;
  if (!options.project.empty()) {
    const std::optional<model::Project> project = readProject(options.project, language);
    if (!project) return usage;
    secrets = reports::secretsOf(*project);
  }
  std::vector<reports::RunReport> parts;
  for (const std::string& path : options.inputs) {
    const std::optional<std::string> content = readFile(path, language);
    if (!content) return usage;
    try {
      parts.push_back(reports::readRunReport(*content));
    } catch (const std::invalid_argument& error) {
      std::cerr << path << ": " << text::message(language, "cli.report.unreadable", {{"error", error.what()}}) << '\n';
      return usage;
    }
  }
  auto merged = reports::mergeReports(std::move(parts), language);
  if (auto* error = std::get_if<std::string>(&merged)) {
    std::cerr << "velmora-cli report merge: " << *error << '\n';
    return usage;
  }
  const reports::RunReport& report = std::get<reports::RunReport>(merged);
  const reports::ReportTotals totals = reports::totalsOf(report);
  std::cout << text::message(language, "cli.report.merged",
                             {{"files", std::to_string(options.inputs.size())}, {"passed", std::to_string(totals.casesPassed)},
                              {"failed", std::to_string(totals.casesFailed)}, {"skipped", std::to_string(totals.casesSkipped)}})
            << std::endl;
  if (!writeReports({options.junit, options.json, options.html}, report, language, {options.bodyLimit, secrets}))
    return usage;
  return totals.casesFailed > 0 ? failed : success;
}

}  // namespace

Subcommand addReport(CLI::App& cli, const GlobalOptions& global) {
  auto options = std::make_shared<MergeOptions>();
  auto* app = cli.add_subcommand("report", "Work with the reports of `run`");
  app->require_subcommand(1);
  auto* mergeApp = app->add_subcommand("merge", "Merge the JSON reports of a run's shards (exit 1 when a case failed)");
  mergeApp->add_option("reports", options->inputs, "The JSON reports written by `run --shard K/N --json`")->required();
  mergeApp->add_option("--html", options->html, "Write the merged HTML report to this file");
  mergeApp->add_option("--junit", options->junit, "Write the merged JUnit XML report to this file");
  mergeApp->add_option("--json", options->json, "Write the merged results as JSON to this file");
  mergeApp->add_option("--project", options->project, "The project file, whose passwords and tokens the HTML report masks");
  mergeApp->add_option("--body-limit", options->bodyLimit, "Bodies in the HTML report are cut past this many bytes (0: never)");
  return {app, [options, &global] { return merge(*options, global.language()); }};
}

}  // namespace velmora::cli
