#include "core/reports/load_html.h"

#include "core/model/enums.h"
#include "core/reports/html_frame.h"
#include "core/text/js.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace velmora::reports {
namespace {

using testing::LoadStats;
using testing::StepStats;
using testing::TimelinePoint;

constexpr std::string_view loadStyles = R"css(
svg.chart { width: 100%; max-width: 960px; height: auto; display: block; margin: 4px 0 12px; }
svg.chart text { font-size: 11px; fill: var(--muted); }
svg.chart .grid { stroke: var(--line); stroke-width: 1; }
svg.chart rect.passed { fill: var(--ok); } svg.chart rect.failed { fill: var(--bad); }
svg.chart polyline { fill: none; stroke-width: 2; }
svg.chart .mean { stroke: var(--run); fill: var(--run); } svg.chart .p90 { stroke: #b7791f; fill: #b7791f; }
svg.chart polyline.mean, svg.chart polyline.p90 { fill: none; }
.legend { display: flex; gap: 14px; font-size: 12px; color: var(--muted); }
.legend i { display: inline-block; width: 10px; height: 10px; border-radius: 2px; margin-right: 4px; vertical-align: -1px; }
table.grid td.num, table.grid th.num { text-align: right; font-variant-numeric: tabular-nums; }
svg.dist { width: 320px; height: 16px; display: block; }
svg.dist .range { fill: var(--line); } svg.dist .spread { fill: var(--run); opacity: 0.45; }
svg.dist line.mark { stroke: var(--fg); stroke-width: 2; }
td.bad, .tile.failed b { color: var(--bad); font-weight: 600; }
)css";

// Geometry of the per-second charts (a viewBox; the file scales it to the page).
constexpr double chartWidth = 800, chartHeight = 180, top = 10, right = 8, bottom = 20, left = 58;
constexpr double plotHeight = chartHeight - top - bottom;
constexpr double plotWidth = chartWidth - left - right;

// The first of 1, 2, 2.5, 5, 10 times the power of ten below v that is at least v.
double niceCeiling(double value) {
  const double v = std::max(1.0, value);
  const double t = std::pow(10.0, std::floor(std::log10(v)));
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (factor * t >= v) return factor * t;
  return 10 * t;
}

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

class Writer {
 public:
  Writer(const LoadReport& report, text::Language language, const SecretMask& secrets)
      : report_(report), stats_(report.stats), language_(language), secrets_(secrets) {}

  std::string page() const {
    const std::string title = message("loadReport.title", {{"name", report_.settings.name}});
    std::string body = "<header class=\"bar\"><h1>" + escaped(title) + "</h1><span class=\"muted\">" +
                       escaped(message("loadReport.sub", {{"case", report_.testCase}, {"project", report_.project}})) +
                       "</span></header>\n<main>\n";
    body += tiles();
    body += "<h2>" + escaped(message("loadReport.settings")) + "</h2>\n" + settings();
    body += "<h2>" + escaped(message("load.chart.runs")) + "</h2>\n" + runsChart();
    body += "<h2>" + escaped(message("loadReport.timeChart")) + "</h2>\n" + timeChart();
    body += "<h2>" + escaped(message("loadReport.distribution")) + "</h2>\n" + distribution();
    body += "<h2>" + escaped(message("loadReport.errors")) + "</h2>\n" + errors();
    body += "</main>\n";
    return htmlPage({title, std::string(loadStyles), std::move(body), ""}, language_);
  }

 private:
  std::string message(std::string_view key, const text::Arguments& arguments = {}) const {
    return text::message(language_, key, arguments);
  }
  std::string escaped(std::string_view text) const { return htmlEscape(secrets_.text(text)); }
  std::string count(std::int64_t n) const { return text::groupDigits(language_, n); }
  std::string decimal(double value) const {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = buffer;
    if (language_ == text::Language::de) std::replace(text.begin(), text.end(), '.', ',');
    return text;
  }

  std::string tile(const std::string& value, std::string_view label, bool bad = false) const {
    return std::string("<div class=\"tile") + (bad ? " failed" : "") + "\"><b>" + escaped(value) + "</b><span class=\"muted\">" +
           escaped(label) + "</span></div>";
  }

  std::string tiles() const {
    const double rate = stats_.runs > 0 ? static_cast<double>(stats_.failedRuns) / static_cast<double>(stats_.runs) * 100 : 0;
    const std::string state = stats_.status == testing::LoadStatus::cancelled ? "load.tile.cancelled" : "load.tile.done";
    return "<section class=\"tiles\" id=\"summary\">" + tile(count(stats_.runs), message("load.tile.runs")) +
           tile(decimal(stats_.tps), message("load.tile.perSecond")) +
           tile(count(stats_.avgRunMs) + " ms", message("load.tile.avg")) +
           tile(count(stats_.failedRuns), message("load.tile.failed", {{"rate", decimal(rate)}}), stats_.failedRuns > 0) +
           tile(decimal(static_cast<double>(stats_.elapsedMs) / 1000) + " s", message(state)) + "</section>\n";
  }

  std::string row(std::string_view label, const std::string& value) const {
    return "<tr><th>" + escaped(label) + "</th><td>" + escaped(value) + "</td></tr>\n";
  }

  std::string settings() const {
    const model::LoadTest& s = report_.settings;
    const std::string unit = message(s.limitType == model::LimitType::time ? "load.limit.time" : "load.limit.count");
    return "<table class=\"grid\" id=\"settings\">\n" + row(message("load.users"), text::jsNumberText(s.threads)) +
           row(message("load.limit"), text::jsNumberText(s.limit) + " " + unit) +
           row(message("load.rampUp"), text::jsNumberText(s.rampUpSec) + " s") +
           row(message("load.delay"), text::jsNumberText(s.delayMs) + " " + message("load.delay.unit")) +
           row(message("loadReport.environment"),
               report_.environment.empty() ? message("loadReport.noEnvironment") : report_.environment) +
           "</table>\n";
  }

  // ---- charts per second ----

  double slot() const { return plotWidth / static_cast<double>(std::max<std::size_t>(1, stats_.timeline.size())); }
  static double y(double value, double scale) { return top + plotHeight - value / scale * plotHeight; }

  // Grid lines at 0, half and the top of the scale, and every k-th second under the slots.
  std::string axes(double scale, const std::function<std::string(double)>& label) const {
    std::string out;
    for (double value : {0.0, scale / 2, scale}) {
      const std::string at = number(y(value, scale));
      out += "<line class=\"grid\" x1=\"" + number(left) + "\" x2=\"" + number(chartWidth - right) + "\" y1=\"" + at +
             "\" y2=\"" + at + "\"/><text x=\"" + number(left - 6) + "\" y=\"" + number(y(value, scale) + 4) +
             "\" text-anchor=\"end\">" + escaped(label(value)) + "</text>";
    }
    const std::size_t points = stats_.timeline.size();
    const std::size_t every = std::max<std::size_t>(1, (points + 7) / 8);
    for (std::size_t i = 0; i < points; i += every)
      out += "<text x=\"" + number(left + (static_cast<double>(i) + 0.5) * slot()) + "\" y=\"" + number(chartHeight - 5) +
             "\" text-anchor=\"middle\">" + std::to_string(stats_.timeline[i].second + 1) + "s</text>";
    return out;
  }

  std::string svgOpen(std::string_view id, const std::string& label) const {
    return "<svg class=\"chart\" id=\"" + std::string(id) + "\" viewBox=\"0 0 " + number(chartWidth) + " " + number(chartHeight) +
           "\" role=\"img\" aria-label=\"" + escaped(label) + "\">";
  }

  std::string secondLabel(const TimelinePoint& point) const {
    return message("chart.second", {{"n", std::to_string(point.second + 1)}}) + " ";
  }

  static std::string rect(std::string_view kind, double x, double y0, double width, double height, const std::string& title) {
    return "<rect class=\"" + std::string(kind) + "\" x=\"" + number(x) + "\" y=\"" + number(y0) + "\" width=\"" +
           number(width) + "\" height=\"" + number(std::max(0.0, height)) + "\" rx=\"2\"><title>" + title + "</title></rect>";
  }

  std::string runsChart() const {
    double most = 0;
    for (const auto& point : stats_.timeline) most = std::max(most, static_cast<double>(point.runs));
    const double scale = niceCeiling(most);
    std::string out = svgOpen("runs-chart", message("load.chart.runs"));
    out += axes(scale, [](double value) { return number(value); });
    const double f = slot();
    const double width = std::max(1.0, f - 2);
    for (std::size_t i = 0; i < stats_.timeline.size(); ++i) {
      const TimelinePoint& point = stats_.timeline[i];
      if (point.runs == 0) continue;
      const std::string title = escaped(secondLabel(point) + message("chart.runs", {{"runs", std::to_string(point.runs)},
                                                                                    {"errors", std::to_string(point.errors)}}));
      const double x = left + static_cast<double>(i) * f + (f - width) / 2;
      const double failedTop = y(static_cast<double>(point.errors), scale);
      if (point.errors > 0) out += rect("failed", x, failedTop, width, top + plotHeight - failedTop, title);
      if (point.runs > point.errors) {
        const double passedBottom = point.errors > 0 ? failedTop - 2 : top + plotHeight;
        const double passedTop = y(static_cast<double>(point.runs), scale);
        out += rect("passed", x, passedTop, width, passedBottom - passedTop, title);
      }
    }
    out += "</svg>\n<div class=\"legend\"><span><i style=\"background:var(--ok)\"></i>" + escaped(message("chart.ok")) +
           "</span><span><i style=\"background:var(--bad)\"></i>" + escaped(message("chart.failed")) + "</span></div>\n";
    return out;
  }

  std::string timeChart() const {
    double most = 0;
    for (const auto& point : stats_.timeline) most = std::max({most, static_cast<double>(point.avgMs), static_cast<double>(point.p90Ms)});
    const double scale = niceCeiling(most);
    std::string out = svgOpen("time-chart", message("loadReport.timeChart"));
    // One decimal as on the runs chart: whole milliseconds would label the half of a 1 ms top "1 ms" too.
    out += axes(scale, [](double value) { return number(value) + " ms"; });
    const double f = slot();
    struct Line {
      std::string_view kind;
      std::int64_t TimelinePoint::*value;
      std::string label;
    };
    const Line lines[] = {{"mean", &TimelinePoint::avgMs, message("loadReport.mean")},
                          {"p90", &TimelinePoint::p90Ms, message("loadReport.p90")}};
    for (const Line& line : lines) {
      std::string points;
      std::string marks;
      for (std::size_t i = 0; i < stats_.timeline.size(); ++i) {
        const TimelinePoint& point = stats_.timeline[i];
        if (point.runs == 0) continue;  // a second without runs has no time, not 0
        const double value = static_cast<double>(point.*line.value);
        const std::string x = number(left + (static_cast<double>(i) + 0.5) * f);
        const std::string at = number(y(value, scale));
        points += (points.empty() ? "" : " ") + x + "," + at;
        marks += "<circle class=\"" + std::string(line.kind) + "\" cx=\"" + x + "\" cy=\"" + at + "\" r=\"3\"><title>" +
                 escaped(secondLabel(point) + line.label + " " + std::to_string(point.*line.value) + " ms") + "</title></circle>";
      }
      if (!points.empty()) out += "<polyline class=\"" + std::string(line.kind) + "\" points=\"" + points + "\"/>";
      out += marks;
    }
    out += "</svg>\n<div class=\"legend\"><span><i style=\"background:var(--run)\"></i>" + escaped(message("loadReport.mean")) +
           "</span><span><i style=\"background:#b7791f\"></i>" + escaped(message("loadReport.p90")) + "</span></div>\n";
    return out;
  }

  // ---- time distribution per step ----

  std::string distributionBar(const StepStats& step, double scale) const {
    constexpr double width = 320, height = 16;
    auto x = [&](std::int64_t ms) { return number(static_cast<double>(ms) / scale * (width - 4) + 2); };
    std::string out = "<svg class=\"dist\" viewBox=\"0 0 320 16\" role=\"img\" aria-label=\"" + escaped(step.name) + "\">";
    out += "<rect class=\"range\" x=\"2\" y=\"6\" width=\"" + number(static_cast<double>(step.max) / scale * (width - 4)) +
           "\" height=\"4\"/>";
    out += "<rect class=\"spread\" x=\"" + x(step.p50) + "\" y=\"3\" width=\"" +
           number(static_cast<double>(step.p95 - step.p50) / scale * (width - 4)) + "\" height=\"10\"/>";
    const std::pair<const char*, std::int64_t> marks[] = {
        {"p50", step.p50}, {"p90", step.p90}, {"p95", step.p95}, {"p99", step.p99}, {"Max", step.max}};
    for (const auto& [name, ms] : marks)
      out += "<line class=\"mark\" x1=\"" + x(ms) + "\" x2=\"" + x(ms) + "\" y1=\"1\" y2=\"" + number(height - 1) + "\"><title>" +
             escaped(std::string(name) + ": " + std::to_string(ms) + " ms") + "</title></line>";
    return out + "</svg>";
  }

  std::string distribution() const {
    double most = 1;
    for (const auto& step : stats_.steps) most = std::max(most, static_cast<double>(step.max));
    const double scale = niceCeiling(most);
    auto numberCell = [this](std::int64_t n) { return "<td class=\"num\">" + count(n) + "</td>"; };
    std::string out = "<table class=\"grid\" id=\"distribution\">\n<thead><tr><th>" + escaped(message("load.col.step")) +
                      "</th><th class=\"num\">" + escaped(message("assertions.count")) + "</th><th class=\"num\">" +
                      escaped(message("loadReport.kept")) +
                      "</th><th class=\"num\">p50</th><th class=\"num\">p90</th><th class=\"num\">p95</th><th class=\"num\">p99</th>"
                      "<th class=\"num\">Max</th><th class=\"num\">" + escaped(message("load.col.errors")) + "</th><th>0 – " +
                      number(scale) + " ms</th></tr></thead>\n<tbody>\n";
    for (const StepStats& step : stats_.steps) {
      out += "<tr class=\"step\"><td>" + escaped(step.name) + "</td>" + numberCell(step.count) + numberCell(step.samples) +
             numberCell(step.p50) + numberCell(step.p90) + numberCell(step.p95) + numberCell(step.p99) + numberCell(step.max);
      out += std::string("<td class=\"num") + (step.errors > 0 ? " bad" : "") + "\">" + count(step.errors) + "</td><td>" +
             distributionBar(step, scale) + "</td></tr>\n";
    }
    out += "</tbody></table>\n<p class=\"muted\">" + escaped(message("load.ms")) + " " +
           escaped(message("loadReport.samplesNote", {{"max", count(static_cast<std::int64_t>(testing::maxSamplesPerStep))}})) +
           "</p>\n";
    return out;
  }

  // ---- failed steps by message ----

  std::string errors() const {
    if (stats_.errorMessages.empty() && stats_.otherErrors == 0)
      return "<p class=\"muted\" id=\"errors\">" + escaped(message("loadReport.noErrors")) + "</p>\n";
    std::string out = "<table class=\"grid\" id=\"errors\">\n<thead><tr><th>" + escaped(message("load.col.step")) + "</th><th>" +
                      escaped(message("loadReport.message")) + "</th><th class=\"num\">" + escaped(message("assertions.count")) +
                      "</th></tr></thead>\n<tbody>\n";
    for (const auto& error : stats_.errorMessages)
      out += "<tr class=\"error\"><td>" + escaped(error.step) + "</td><td>" + escaped(error.message) + "</td><td class=\"num\">" +
             count(error.count) + "</td></tr>\n";
    if (stats_.otherErrors > 0)
      out += "<tr class=\"error other\"><td></td><td>" +
             escaped(message("loadReport.otherErrors", {{"max", std::to_string(testing::maxErrorMessages)}})) +
             "</td><td class=\"num\">" + count(stats_.otherErrors) + "</td></tr>\n";
    return out + "</tbody></table>\n";
  }

  const LoadReport& report_;
  const LoadStats& stats_;
  text::Language language_;
  const SecretMask& secrets_;
};

}  // namespace

std::string loadReportHtml(const LoadReport& report, text::Language language, const SecretMask& secrets) {
  return Writer(report, language, secrets).page();
}

}  // namespace velmora::reports
