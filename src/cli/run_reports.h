#pragma once
// The reports of `velmora-cli run`: JUnit XML for CI systems and the results as JSON records.
#include "core/testing/run_records.h"

#include <string>
#include <vector>

namespace velmora::cli {

// One suite of a run: its result (cases in run order) and the cases it left out (disabled).
struct SuiteReport {
  runner::SuiteResult result;
  std::vector<std::string> skippedCases;
};

// JUnit XML: one `testsuite` per suite, one `testcase` per case; a failed case has a `failure`
// with the failed steps' messages and assertion texts, a skipped or cancelled one `skipped`.
std::string junitReport(const std::string& projectName, const std::vector<SuiteReport>& suites);

// {"project", "suites": [suite results]}.
std::string jsonReport(const std::string& projectName, const std::vector<SuiteReport>& suites);

}  // namespace velmora::cli
