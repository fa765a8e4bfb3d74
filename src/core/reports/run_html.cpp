#include "core/reports/run_html.h"

#include "core/reports/html_frame.h"
#include "core/requests/response.h"

#include <algorithm>
#include <cstdio>

namespace velmora::reports {
namespace {

using testing::CaseResult;
using testing::RunStatus;
using testing::StepResult;

// Rules for the filter, the case and step blocks and the exchange panes.
constexpr std::string_view reportStyles = R"css(
body.only-failures .case:not(.failed), body.only-failures .step:not(.failed), body.only-failures .toc li:not(.failed) { display: none; }
.toc { columns: 2 24em; padding-left: 1.2em; margin: 0; }
.case { margin: 10px 0; border: 1px solid var(--line); border-left: 4px solid var(--status); border-radius: 6px; }
.case > details > summary { cursor: pointer; padding: 8px 12px; display: flex; gap: 10px; align-items: baseline; flex-wrap: wrap; }
.case > details > summary .name { font-weight: 600; }
.case .anchor { text-decoration: none; color: var(--muted); }
ol.steps { margin: 0; padding: 0 12px 10px 36px; }
.step { padding: 6px 0; border-top: 1px solid var(--line); }
.step-head { display: flex; gap: 10px; align-items: baseline; flex-wrap: wrap; }
.step-head .name { font-weight: 600; }
ul.messages { margin: 4px 0; padding-left: 1.2em; }
.exchange summary { cursor: pointer; color: var(--muted); margin: 4px 0; }
.pane h4 { margin: 8px 0 2px; font-size: 13px; }
.line { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 12px; word-break: break-all; }
.cut { font-size: 12px; color: var(--muted); }
)css";

// Focus moves with n / p between failed cases, f switches the filter, and following an anchor
// opens the case it names.
constexpr std::string_view reportScript = R"js(
(function () {
  var toggle = document.getElementById('onlyFailures');
  function apply() { document.body.classList.toggle('only-failures', toggle.checked); }
  toggle.addEventListener('change', apply);
  apply();
  function openTarget() {
    var id = decodeURIComponent(location.hash.slice(1));
    var target = id && document.getElementById(id);
    if (!target) return;
    var details = target.querySelector('details');
    if (details) details.open = true;
    var summary = target.querySelector('summary');
    if (summary) summary.focus();
  }
  window.addEventListener('hashchange', openTarget);
  openTarget();
  function move(step) {
    var failed = Array.prototype.slice.call(document.querySelectorAll('.case.failed > details > summary'));
    if (!failed.length) return;
    var at = failed.indexOf(document.activeElement);
    var next = failed[at < 0 ? (step > 0 ? 0 : failed.length - 1) : (at + step + failed.length) % failed.length];
    next.parentElement.open = true;
    next.focus();
    next.scrollIntoView({ block: 'start' });
  }
  document.addEventListener('keydown', function (event) {
    var field = event.target;
    var typing = field.isContentEditable || /^(TEXTAREA|SELECT)$/.test(field.tagName) ||
      (field.tagName === 'INPUT' && !/^(checkbox|radio|button)$/.test(field.type));
    if (event.altKey || event.ctrlKey || event.metaKey || typing) return;
    if (event.key === 'n') { move(1); event.preventDefault(); }
    else if (event.key === 'p') { move(-1); event.preventDefault(); }
    else if (event.key === 'f') { toggle.checked = !toggle.checked; apply(); event.preventDefault(); }
  });
})();
)js";

std::string statusClass(RunStatus status) { return std::string(testing::toText(status)); }

class Writer {
 public:
  Writer(text::Language language, const HtmlOptions& options) : language_(language), options_(options) {}

  std::string page(const RunReport& report) {
    const ReportTotals totals = totalsOf(report);
    std::string body = "<header class=\"bar\"><h1>" + escaped(message("report.title", {{"project", report.project}})) + "</h1>";
    if (report.shard)
      body += "<span class=\"muted\">" +
              escaped(message("report.shard", {{"index", std::to_string(report.shard->index)}, {"count", std::to_string(report.shard->count)}})) +
              "</span>";
    body += "<label><input type=\"checkbox\" id=\"onlyFailures\"> " + escaped(message("report.onlyFailures")) + "</label>";
    body += "<span class=\"muted\">" + escaped(message("report.keys")) + "</span></header>\n<main>\n";
    body += summary(totals);
    body += "<h2>" + escaped(message("project.stats.testCases.title")) + "</h2>\n<ol class=\"toc\">\n";
    for (const SuiteReport& suite : report.suites)
      for (const CaseResult& c : suite.result.cases)
        body += "<li class=\"" + statusClass(c.status) + "\"><a href=\"#" + anchorId("case-", c.caseId) + "\">" +
                escaped(suite.result.name + " › " + c.name) + "</a> <span class=\"badge\">" + escaped(statusText(c.status)) + "</span></li>\n";
    body += "</ol>\n";
    for (const SuiteReport& suite : report.suites) {
      body += "<h2>" + escaped(suite.result.name) + " <span class=\"badge " + statusClass(suite.result.status) + "\">" +
              escaped(statusText(suite.result.status)) + "</span> <span class=\"muted\">" + time(suite.result.timeMs) + "</span></h2>\n";
      for (const CaseResult& c : suite.result.cases) body += caseBlock(c);
      for (const SkippedCase& s : suite.skippedCases)
        body += "<section class=\"case skipped\" id=\"" + anchorId("case-", s.caseId) + "\"><details><summary><span class=\"badge\">" +
                escaped(statusText(RunStatus::skipped)) + "</span><span class=\"name\">" + escaped(s.name) + "</span><span class=\"muted\">" +
                escaped(message("report.disabledCase")) + "</span></summary></details></section>\n";
    }
    body += "</main>\n";
    return htmlPage({message("report.title", {{"project", report.project}}), std::string(reportStyles), std::move(body),
                     std::string(reportScript)},
                    language_);
  }

 private:
  std::string message(std::string_view key, const text::Arguments& arguments = {}) const {
    return text::message(language_, key, arguments);
  }
  std::string statusText(RunStatus status) const { return message("status." + std::string(testing::toText(status))); }
  std::string escaped(std::string_view text) const { return htmlEscape(options_.secrets.text(text)); }

  std::string time(std::int64_t ms) const {
    if (ms < 1000) return std::to_string(ms) + " ms";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f s", static_cast<double>(ms) / 1000.0);
    std::string text = buffer;
    if (language_ == text::Language::de) std::replace(text.begin(), text.end(), '.', ',');
    return text;
  }

  std::string tile(std::string_view label, const std::string& value, const std::string& detail = {}) const {
    return "<div class=\"tile\"><span class=\"muted\">" + escaped(label) + "</span><b>" + escaped(value) + "</b>" +
           (detail.empty() ? "" : "<span>" + escaped(detail) + "</span>") + "</div>";
  }

  std::string counts(std::size_t passed, std::size_t failed, std::size_t skipped) const {
    return message("report.counts", {{"passed", text::groupDigits(language_, static_cast<std::int64_t>(passed))},
                                     {"failed", text::groupDigits(language_, static_cast<std::int64_t>(failed))},
                                     {"skipped", text::groupDigits(language_, static_cast<std::int64_t>(skipped))}});
  }

  std::string summary(const ReportTotals& t) const {
    auto n = [this](std::size_t v) { return text::groupDigits(language_, static_cast<std::int64_t>(v)); };
    return "<section class=\"tiles\" id=\"summary\">" + tile(message("report.suites"), n(t.suites)) +
           tile(message("project.stats.testCases.title"), n(t.cases), counts(t.casesPassed, t.casesFailed, t.casesSkipped)) +
           tile(message("report.steps"), n(t.steps), counts(t.stepsPassed, t.stepsFailed, t.stepsSkipped)) +
           tile(message("report.time"), time(t.timeMs)) + "</section>\n";
  }

  std::string caseBlock(const CaseResult& c) const {
    const std::string anchor = anchorId("case-", c.caseId);
    std::string out = "<section class=\"case " + statusClass(c.status) + "\" id=\"" + anchor + "\"><details" +
                      (c.status == RunStatus::failed ? " open" : "") + "><summary><span class=\"badge\">" + escaped(statusText(c.status)) +
                      "</span><span class=\"name\">" + escaped(c.name) + "</span><span class=\"muted\">" + time(c.timeMs) + " · " +
                      escaped(text::plural(language_, "count.step", static_cast<std::int64_t>(c.steps.size()))) +
                      "</span><a class=\"anchor\" href=\"#" + anchor + "\" title=\"" + escaped(message("report.link")) + "\">#</a></summary>\n";
    std::string caseLog;
    for (const auto& entry : c.log)
      if (entry.stepId.empty()) caseLog += "<li>" + escaped(entry.message) + "</li>";
    if (!caseLog.empty()) out += "<ul class=\"messages\">" + caseLog + "</ul>\n";
    out += "<ol class=\"steps\">\n";
    for (const StepResult& step : c.steps) out += stepBlock(step);
    out += "</ol></details></section>\n";
    return out;
  }

  std::string stepBlock(const StepResult& step) const {
    std::string out = "<li class=\"step " + statusClass(step.status) + "\"><div class=\"step-head\"><span class=\"badge\">" +
                      escaped(statusText(step.status)) + "</span><span class=\"name\">" + escaped(step.name) + "</span><span class=\"muted\">" +
                      escaped(message("step.type." + step.type)) + " · " + time(step.timeMs) + "</span></div>";
    if (!step.messages.empty()) {
      out += "<ul class=\"messages\">";
      for (const auto& m : step.messages) out += "<li>" + escaped(m) + "</li>";
      out += "</ul>";
    }
    if (!step.assertions.empty()) {
      out += "<table class=\"grid\"><tr><th>" + escaped(message("assertions.title")) + "</th><th></th><th></th></tr>";
      for (const auto& a : step.assertions)
        out += "<tr class=\"" + statusClass(a.status) + "\"><td><span class=\"badge\">" + escaped(statusText(a.status)) + "</span></td><td>" +
               escaped(a.name) + "</td><td><pre class=\"line\">" + escaped(a.message) + "</pre></td></tr>";
      out += "</table>";
    }
    for (const auto& t : step.transfers)
      out += "<div class=\"" + statusClass(t.status) + "\"><span class=\"badge\">" + escaped(statusText(t.status)) + "</span> " +
             escaped(t.name) + ": " + escaped(t.message) + "</div>";
    if (step.exchange) out += exchangeBlock(*step.exchange, step.status == RunStatus::failed);
    return out + "</li>\n";
  }

  std::string headersTable(const std::vector<std::pair<std::string, std::string>>& headers) const {
    if (headers.empty()) return {};
    std::string out = "<table class=\"grid\">";
    for (const auto& [name, value] : headers)
      out += "<tr><td class=\"line\">" + htmlEscape(name) + "</td><td class=\"line\">" + htmlEscape(options_.secrets.header(name, value)) + "</td></tr>";
    return out + "</table>";
  }

  // Pretty XML or JSON (for bodies that are not huge), cut past the limit at a character
  // boundary, with the full size beside it.
  std::string bodyBlock(const std::string& contentType, const std::string& body, std::uint64_t fullSize) const {
    if (body.empty()) return {};
    constexpr std::size_t prettyCap = 4 * 1024 * 1024;
    std::string shown = body.size() <= prettyCap ? requests::prettyBody(requests::bodyKind(contentType, body), body) : body;
    shown = options_.secrets.text(shown);
    std::string note;
    if (options_.maxBodyBytes > 0 && shown.size() > options_.maxBodyBytes) {
      std::size_t cut = options_.maxBodyBytes;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown.resize(cut);
      note = "<div class=\"cut\">" +
             htmlEscape(message("report.truncated", {{"shown", requests::formatSize(cut, language_)},
                                                     {"size", requests::formatSize(fullSize, language_)}})) +
             "</div>";
    }
    return "<pre class=\"code\">" + htmlEscape(shown) + "</pre>" + note;
  }

  std::string exchangeBlock(const requests::Exchange& exchange, bool open) const {
    std::string out = "<details class=\"exchange\"" + std::string(open ? " open" : "") + "><summary>" + escaped(message("report.exchange")) + "</summary>";
    if (exchange.sent) {
      const auto& sent = *exchange.sent;
      out += "<div class=\"pane\"><h4>" + escaped(message("report.request")) + "</h4><div class=\"line\">" + escaped(sent.method + " " + sent.url) + "</div>";
      if (sent.auth) out += "<div class=\"muted\">" + escaped(message("response.sentAuth", {{"auth", *sent.auth}})) + "</div>";
      out += headersTable(sent.headers);
      out += bodyBlock(requests::contentTypeOf(sent.headers), sent.body, sent.body.size()) + "</div>";
    }
    if (exchange.error) out += "<div class=\"failed\">" + escaped(message("assert.noResponse.error", {{"error", *exchange.error}})) + "</div>";
    if (exchange.response) {
      const auto& response = *exchange.response;
      out += "<div class=\"pane\"><h4>" + escaped(message("report.response")) + "</h4><div class=\"line\">" +
             escaped("HTTP " + std::to_string(response.status) + (response.statusText.empty() ? "" : " " + response.statusText)) +
             " · " + std::to_string(response.timeMs) + " ms · " + htmlEscape(requests::formatSize(response.size, language_)) + "</div>";
      out += headersTable(response.headers);
      if (response.bodyBase64)
        out += "<div class=\"muted\">" + escaped(message("response.binary")) + " · " +
               escaped(message("response.bytes", {{"n", std::to_string(response.size)}})) + "</div>";
      else
        out += bodyBlock(requests::contentTypeOf(response.headers), response.body, std::max<std::uint64_t>(response.size, response.body.size()));
      out += "</div>";
    }
    return out + "</details>";
  }

  text::Language language_;
  const HtmlOptions& options_;
};

}  // namespace

std::string runReportHtml(const RunReport& report, text::Language language, const HtmlOptions& options) {
  return Writer(language, options).page(report);
}

}  // namespace velmora::reports
