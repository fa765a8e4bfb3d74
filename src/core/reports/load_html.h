#pragma once
// The load test report as one self-contained HTML file: the run's settings and totals, charts
// per second (runs split into passed and failed; mean and 90 % time), the time distribution per
// step (p50, p90, p95, p99, max over the kept samples) and the failed steps grouped by message.
// Charts are inline SVG, so the file draws without a script and without network.
#include "core/reports/secrets.h"
#include "core/testing/load_stats.h"

#include <string>

namespace velmora::reports {

struct LoadReport {
  std::string project;
  std::string testCase;
  model::LoadTest settings;  // as the run used them
  std::string environment;   // its name; "" for none
  testing::LoadStats stats;   // the final statistics
};

std::string loadReportHtml(const LoadReport& report, text::Language language, const SecretMask& secrets = {});

}  // namespace velmora::reports
