#include "cli/run_reports.h"

#include "cli/cli_support.h"


#include <cstdio>
#include <variant>

namespace velmora::cli {
namespace {

using testing::RunStatus;

// Escapes for attributes and text; characters XML 1.0 cannot carry become U+FFFD.
std::string xmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // char may be signed, and then UTF-8 bytes from 0x80 up would be negative and count as below
    // 0x20. As unsigned they pass through unchanged: 0xC3 is 195, not -61.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Written as references because an XML parser turns a literal line break or tab in an
      // attribute value into a space.
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      case '\t': out += "&#9;"; break;
      default: out += byte < 0x20 ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
  }
  return out;
}

std::string seconds(std::int64_t ms) {
  char buffer[32];
  // 1234 ms gives "1.234".
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(ms) / 1000.0);
  return buffer;
}

// The failed steps' messages and their failed assertions, one per line.
std::string failureDetails(const testing::CaseResult& result) {
  std::string details;
  for (const auto& step : result.steps) {
    if (step.status != RunStatus::failed) continue;
    for (const auto& message : step.messages) details += step.name + ": " + message + "\n";
    for (const auto& assertion : step.assertions)
      if (assertion.status == RunStatus::failed) details += step.name + " › " + assertion.name + ": " + assertion.message + "\n";
    for (const auto& transfer : step.transfers)
      if (transfer.status == RunStatus::failed) details += step.name + " › " + transfer.name + ": " + transfer.message + "\n";
  }
  for (const auto& entry : result.log)
    if (entry.stepId.empty()) details += entry.message + "\n";
  return details;
}

// Without a line break find gives npos, and substr then takes the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string junitReport(const std::string& projectName, const std::vector<SuiteReport>& suites) {
  std::size_t tests = 0, failures = 0, skipped = 0;
  std::int64_t totalMs = 0;
  std::string body;
  for (const auto& suite : suites) {
    std::size_t suiteFailures = 0, suiteSkipped = suite.skippedCases.size();
    std::string cases;
    for (const auto& c : suite.result.cases) {
      cases += "    <testcase name=\"" + xmlEscape(c.name) + "\" classname=\"" + xmlEscape(projectName + "." + suite.result.name) +
               "\" time=\"" + seconds(c.timeMs) + "\"";
      if (c.status == RunStatus::failed) {
        ++suiteFailures;
        const std::string details = failureDetails(c);
        cases += ">\n      <failure message=\"" + xmlEscape(firstLine(details)) + "\" type=\"failed\">" + xmlEscape(details) +
                 "</failure>\n    </testcase>\n";
      } else if (c.status == RunStatus::cancelled) {
        ++suiteSkipped;
        cases += ">\n      <skipped message=\"cancelled\"/>\n    </testcase>\n";
      } else {
        cases += "/>\n";
      }
    }
    for (const auto& skippedCase : suite.skippedCases)
      cases += "    <testcase name=\"" + xmlEscape(skippedCase.name) + "\" classname=\"" + xmlEscape(projectName + "." + suite.result.name) +
               "\" time=\"0.000\">\n      <skipped message=\"disabled\"/>\n    </testcase>\n";
    const std::size_t suiteTests = suite.result.cases.size() + suite.skippedCases.size();
    body += "  <testsuite name=\"" + xmlEscape(suite.result.name) + "\" tests=\"" + std::to_string(suiteTests) +
            "\" failures=\"" + std::to_string(suiteFailures) + "\" errors=\"0\" skipped=\"" + std::to_string(suiteSkipped) +
            "\" time=\"" + seconds(suite.result.timeMs) + "\">\n" + cases + "  </testsuite>\n";
    tests += suiteTests;
    failures += suiteFailures;
    skipped += suiteSkipped;
    totalMs += suite.result.timeMs;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"" + xmlEscape(projectName) + "\" tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
         std::to_string(skipped) + "\" time=\"" + seconds(totalMs) + "\">\n" + body + "</testsuites>\n";
}

bool writeReports(const ReportFiles& files, const reports::RunReport& run, text::Language language,
                  const reports::HtmlOptions& html) {
  bool written = writeFile(files.junit, junitReport(run.project, run.suites), language) &
                 writeFile(files.json, reports::runReportJson(run), language);
  if (!files.html.empty()) written &= writeFile(files.html, reports::runReportHtml(run, language, html), language);
  return written;
}

}  // namespace velmora::cli
