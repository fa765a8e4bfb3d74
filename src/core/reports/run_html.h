#pragma once
// The run report as one self-contained HTML file: a summary, the cases with their steps, the
// assertion results and every request step's exchange, a filter "only failures", an anchor per
// case, keys to move between failures, and secrets masked.
#include "core/reports/run_report.h"
#include "core/reports/secrets.h"

#include <cstddef>
#include <string>

namespace velmora::reports {

inline constexpr std::size_t defaultBodyLimit = 64 * 1024;

struct HtmlOptions {
  std::size_t maxBodyBytes = defaultBodyLimit;  // bodies are cut past this many bytes (0: never)
  SecretMask secrets;
};

std::string runReportHtml(const RunReport& report, text::Language language, const HtmlOptions& options);

}  // namespace velmora::reports
