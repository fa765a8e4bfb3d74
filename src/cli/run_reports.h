#pragma once
// The reports of `velmora-cli run`: JUnit XML for CI systems and the results as JSON records.
#include "core/reports/run_html.h"
#include "core/reports/run_report.h"

#include <string>
#include <vector>

namespace velmora::cli {

using reports::SuiteReport;

// JUnit XML: one `testsuite` per suite, one `testcase` per case; a failed case has a `failure`
// with the failed steps' messages and assertion texts, a skipped or cancelled one `skipped`.
std::string junitReport(const std::string& projectName, const std::vector<SuiteReport>& suites);

// The report files asked for (an empty path: that one is not written).
struct ReportFiles {
  std::string junit;
  std::string json;
  std::string html;
};

// Writes each asked-for report of `run`; false when any of them could not be written (each
// reason is printed). The HTML page is built only when it is asked for.
bool writeReports(const ReportFiles& files, const reports::RunReport& run, text::Language language,
                  const reports::HtmlOptions& html);

}  // namespace velmora::cli
