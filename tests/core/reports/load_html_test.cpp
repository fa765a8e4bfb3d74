// The HTML load report: one chart element per second and part, a distribution per step, errors
// by message, the settings; hostile names inert, secrets masked, nothing outside the file.
#include "core/reports/load_html.h"

#include <gtest/gtest.h>

namespace {

using namespace velmora;

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

reports::LoadReport sampleReport() {
  velmora::testing::LoadStats stats;
  stats.status = velmora::testing::LoadStatus::done;
  stats.elapsedMs = 3400;
  stats.runs = 8;
  stats.failedRuns = 2;
  stats.tps = 2.35;
  stats.avgRunMs = 41;
  stats.steps = {{"a", "Login <script>alert(1)</script>", 8, 2, 3, 90, 20, 60, 5, 18, 70, 90, 8},
                 {"b", "Order", 6, 0, 1, 30, 9, 25, 4, 8, 28, 30, 6}};
  // Second 1 without runs: no bar, no point; second 0 has both parts, second 2 only passed runs.
  stats.timeline = {{0, 5, 2, 40, 55}, {1, 0, 0, 0, 0}, {2, 3, 0, 30, 35}};
  stats.errorMessages = {{"Login <script>alert(1)</script>", "Status 500 for password hunter22", 2}};
  stats.otherErrors = 4;
  model::LoadTest settings{"l", "Peak & more", 25, model::LimitType::count, 8, 2, 100};
  return {"Shop", "Checkout", settings, "Staging", stats};
}

TEST(LoadReportHtml, ChartsHaveOneElementPerSecondAndPart) {
  const std::string page = reports::loadReportHtml(sampleReport(), text::Language::en);
  EXPECT_EQ(count(page, "<rect class=\"passed\""), 2u);
  EXPECT_EQ(count(page, "<rect class=\"failed\""), 1u);
  EXPECT_EQ(count(page, "<polyline class=\"mean\""), 1u);
  EXPECT_EQ(count(page, "<polyline class=\"p90\""), 1u);
  EXPECT_EQ(count(page, "<circle class=\"mean\""), 2u);
  EXPECT_EQ(count(page, "<circle class=\"p90\""), 2u);
  EXPECT_EQ(count(page, "<svg class=\"dist\""), 2u);
  EXPECT_EQ(count(page, "<line class=\"mark\""), 10u);  // p50, p90, p95, p99 and max per step
  EXPECT_EQ(count(page, "<tr class=\"error"), 2u);     // one message, the others in one row
  for (const char* shown : {"<title>Load test report: Peak &amp; more</title>", "Second 1: 5 runs, 2 failed", "Second 3: mean 30 ms",
                            "p99: 90 ms", "<td class=\"num\">70</td>", "Staging", "25</td>", "8 runs</td>", "2 s</td>",
                            "100 ms per user</td>", "8 runs", "2.4", "failed (25.0 %)", "the first 100,000 of each step",
                            "Other messages (past 100 different ones)"})
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
}

TEST(LoadReportHtml, TimeAxisOfAOneMillisecondRunHasThreeDistinctLabels) {
  reports::LoadReport report = sampleReport();
  report.stats.timeline = {{0, 5, 0, 1, 1}, {1, 4, 0, 1, 1}};
  const std::string page = reports::loadReportHtml(report, text::Language::en);
  for (const char* label : {"0 ms", "0.5 ms", "1 ms"})
    EXPECT_EQ(count(page, std::string("text-anchor=\"end\">") + label + "</text>"), 1u) << label;
}

TEST(LoadReportHtml, HostileNamesAreInertSecretsMaskedNothingOutside) {
  const std::string page = reports::loadReportHtml(sampleReport(), text::Language::de, reports::SecretMask({"hunter22"}));
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
  EXPECT_NE(page.find("Login &lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_EQ(page.find("hunter22"), std::string::npos);
  EXPECT_NE(page.find("Status 500 for password ••••••"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos) << "the charts need no script";
  for (const char* outside : {"http://", "https://", " src=", "<link", "url("}) EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  for (const char* german : {"Lasttest-Bericht: Peak &amp; more", "Sekunde 1:", "2,4", "Zeitverteilung pro Schritt", "Läufe"})
    EXPECT_NE(page.find(german), std::string::npos) << german;
}

TEST(LoadReportHtml, ARunWithoutFailuresSaysSo) {
  reports::LoadReport report = sampleReport();
  report.stats.errorMessages.clear();
  report.stats.otherErrors = 0;
  report.environment.clear();
  const std::string page = reports::loadReportHtml(report, text::Language::en);
  EXPECT_NE(page.find("No step failed."), std::string::npos);
  EXPECT_NE(page.find("<td>none</td>"), std::string::npos);
}

}  // namespace
