#pragma once
// The results of one `velmora-cli run` (or of one shard of it) as the reports see them: per
// suite its case results and the cases it left out, with their places in the project so
// reports of several shards merge back into the order of a whole run.
#include "core/model/records.h"
#include "core/reports/shards.h"
#include "core/testing/run_records.h"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::reports {

// A case the run left out (disabled).
struct SkippedCase {
  std::string caseId;
  std::string name;
  std::size_t position = 0;  // in its suite
};

struct SuiteReport {
  testing::SuiteResult result;
  std::vector<SkippedCase> skippedCases;
  std::size_t position = 0;                // of the suite in the project
  std::vector<std::size_t> casePositions;  // parallel to result.cases; empty: in run order
};

struct RunReport {
  std::string project;
  std::vector<SuiteReport> suites;
  std::optional<Shard> shard;  // absent for a whole run or a merged report
};

// The report of a suite's or a case's last run in `project`: places from the project, and for
// a suite its disabled cases (a suite run leaves them out).
RunReport suiteRunReport(const model::Project& project, const testing::SuiteResult& result);
RunReport caseRunReport(const model::Project& project, const testing::CaseResult& result);

// {"project", "shard"?: "K/N", "suites": [suite result + "position", "skippedCases", and a
// "position" in every case]}: the run JSON of the page's records with the places added.
std::string runReportJson(const RunReport& report);

// Reads what runReportJson wrote; std::invalid_argument naming the member that is wrong.
RunReport readRunReport(const std::string& text);

// One report of the shards' reports: suites by id in project order, cases by their places;
// the first text that went wrong (another project, a case in two reports) otherwise.
std::variant<RunReport, std::string> mergeReports(std::vector<RunReport> parts, text::Language language);

// Counts over a report, for summaries.
struct ReportTotals {
  std::size_t suites = 0, cases = 0, casesPassed = 0, casesFailed = 0, casesSkipped = 0;
  std::size_t steps = 0, stepsPassed = 0, stepsFailed = 0, stepsSkipped = 0;
  std::int64_t timeMs = 0;
};
ReportTotals totalsOf(const RunReport& report);

}  // namespace velmora::reports
