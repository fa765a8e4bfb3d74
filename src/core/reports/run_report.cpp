#include "core/reports/run_report.h"

#include "core/requests/exchange_json.h"
#include "core/testing/run_json.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <stdexcept>

namespace velmora::reports {
namespace {

using testing::CaseResult;
using testing::Json;
using testing::RunStatus;
using testing::StepResult;
using testing::SuiteResult;

[[noreturn]] void wrong(const std::string& member, const std::string& what) {
  throw std::invalid_argument("`" + member + "`: " + what);
}

const Json& member(const Json& object, const char* name) {
  if (!object.is_object()) wrong(name, "expected an object around it");
  auto it = object.find(name);
  if (it == object.end()) wrong(name, "missing");
  return *it;
}

std::string textOf(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_string()) wrong(name, "expected a text");
  return value.get<std::string>();
}

std::int64_t integerOf(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_number()) wrong(name, "expected a number");
  return value.get<std::int64_t>();
}

std::size_t positionOf(const Json& object) {
  auto it = object.find("position");
  if (it == object.end()) return 0;
  if (!it->is_number_unsigned()) wrong("position", "expected a count");
  return it->get<std::size_t>();
}

const Json& listOf(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_array()) wrong(name, "expected a list");
  return value;
}

RunStatus statusOf(const Json& object) {
  static constexpr std::array statuses{RunStatus::pending, RunStatus::running, RunStatus::passed,
                                       RunStatus::failed,  RunStatus::skipped, RunStatus::cancelled};
  const std::string text = textOf(object, "status");
  for (RunStatus status : statuses)
    if (testing::toText(status) == text) return status;
  wrong("status", "unknown status " + text);
}

StepResult stepFrom(const Json& json) {
  StepResult step{textOf(json, "stepId"), textOf(json, "name"), textOf(json, "type"), statusOf(json),
                  integerOf(json, "timeMs"), {}, {}, {}, {}, {}};
  for (const Json& message : listOf(json, "messages")) {
    if (!message.is_string()) wrong("messages", "expected texts");
    step.messages.push_back(message.get<std::string>());
  }
  for (const Json& a : listOf(json, "assertions"))
    step.assertions.push_back({textOf(a, "name"), textOf(a, "type"), statusOf(a), textOf(a, "message")});
  for (const Json& t : listOf(json, "transfers")) step.transfers.push_back({textOf(t, "name"), statusOf(t), textOf(t, "message")});
  if (auto it = json.find("exchange"); it != json.end()) step.exchange = requests::exchangeFromJson(*it);
  if (auto it = json.find("logs"); it != json.end()) {
    step.logs.emplace();
    for (const Json& line : *it) step.logs->push_back({textOf(line, "level"), textOf(line, "message")});
  }
  return step;
}

CaseResult caseFrom(const Json& json) {
  CaseResult result{textOf(json, "caseId"), textOf(json, "name"), statusOf(json), integerOf(json, "startedAt"),
                    integerOf(json, "timeMs"), {}, {}};
  for (const Json& step : listOf(json, "steps")) result.steps.push_back(stepFrom(step));
  for (const Json& e : listOf(json, "log"))
    result.log.push_back({textOf(e, "stepId"), textOf(e, "name"), statusOf(e), integerOf(e, "timeMs"), textOf(e, "message")});
  return result;
}

SuiteReport suiteFrom(const Json& json) {
  SuiteReport suite;
  suite.result = SuiteResult{textOf(json, "suiteId"), textOf(json, "name"), statusOf(json), integerOf(json, "timeMs"), {}};
  suite.position = positionOf(json);
  for (const Json& c : listOf(json, "cases")) {
    suite.result.cases.push_back(caseFrom(c));
    suite.casePositions.push_back(positionOf(c));
  }
  if (json.contains("skippedCases"))
    for (const Json& s : listOf(json, "skippedCases")) suite.skippedCases.push_back({textOf(s, "caseId"), textOf(s, "name"), positionOf(s)});
  return suite;
}

std::string shardText(const Shard& shard) { return std::to_string(shard.index) + "/" + std::to_string(shard.count); }

// The place of the case `caseId` in `suite`, or the end.
std::size_t placeIn(const model::TestSuite& suite, std::string_view caseId) {
  auto it = std::ranges::find(suite.testCases, caseId, &model::TestCase::id);
  return static_cast<std::size_t>(it - suite.testCases.begin());
}

std::size_t suitePlace(const model::Project& project, std::string_view suiteId) {
  auto it = std::ranges::find(project.testSuites, suiteId, &model::TestSuite::id);
  return static_cast<std::size_t>(it - project.testSuites.begin());
}

}  // namespace

RunReport suiteRunReport(const model::Project& project, const SuiteResult& result) {
  SuiteReport suite{result, {}, suitePlace(project, result.suiteId), {}};
  if (suite.position < project.testSuites.size()) {
    const model::TestSuite& source = project.testSuites[suite.position];
    for (const CaseResult& c : result.cases) suite.casePositions.push_back(placeIn(source, c.caseId));
    for (std::size_t i = 0; i < source.testCases.size(); ++i)
      if (source.testCases[i].disabled) suite.skippedCases.push_back({source.testCases[i].id, source.testCases[i].name, i});
  }
  return {project.name, {std::move(suite)}, std::nullopt};
}

RunReport caseRunReport(const model::Project& project, const CaseResult& result) {
  for (std::size_t s = 0; s < project.testSuites.size(); ++s) {
    const model::TestSuite& suite = project.testSuites[s];
    const std::size_t place = placeIn(suite, result.caseId);
    if (place == suite.testCases.size()) continue;
    return {project.name, {{{suite.id, suite.name, result.status, result.timeMs, {result}}, {}, s, {place}}}, std::nullopt};
  }
  return {project.name, {{{"", "", result.status, result.timeMs, {result}}, {}, 0, {0}}}, std::nullopt};
}

std::string runReportJson(const RunReport& report) {
  Json suites = Json::array();
  for (const SuiteReport& suite : report.suites) {
    Json json = testing::toJson(suite.result);
    json["position"] = suite.position;
    for (std::size_t i = 0; i < suite.casePositions.size() && i < json["cases"].size(); ++i)
      json["cases"][i]["position"] = suite.casePositions[i];
    Json skipped = Json::array();
    for (const SkippedCase& s : suite.skippedCases) skipped.push_back({{"caseId", s.caseId}, {"name", s.name}, {"position", s.position}});
    json["skippedCases"] = std::move(skipped);
    suites.push_back(std::move(json));
  }
  Json json{{"project", report.project}};
  if (report.shard) json["shard"] = shardText(*report.shard);
  json["suites"] = std::move(suites);
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

RunReport readRunReport(const std::string& text) {
  Json json;
  try {
    json = Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw std::invalid_argument(error.what());
  }
  RunReport report;
  report.project = textOf(json, "project");
  if (auto it = json.find("shard"); it != json.end()) {
    report.shard = it->is_string() ? parseShard(it->get<std::string>()) : std::nullopt;
    if (!report.shard) wrong("shard", "expected K/N");
  }
  try {
    for (const Json& suite : listOf(json, "suites")) report.suites.push_back(suiteFrom(suite));
  } catch (const Json::exception& error) {
    throw std::invalid_argument(error.what());
  }
  return report;
}

std::variant<RunReport, std::string> mergeReports(std::vector<RunReport> parts, text::Language language) {
  RunReport merged;
  if (!parts.empty()) merged.project = parts.front().project;
  struct Entry {
    SuiteReport suite;
    std::vector<std::pair<std::size_t, CaseResult>> cases;
    bool cancelled = false;
  };
  std::map<std::string, Entry> byId;
  std::vector<std::string> order;
  std::set<std::string> seen;
  for (RunReport& part : parts) {
    if (part.project != merged.project)
      return text::message(language, "report.merge.otherProject", {{"project", part.project}, {"expected", merged.project}});
    for (SuiteReport& suite : part.suites) {
      auto [it, fresh] = byId.try_emplace(suite.result.suiteId);
      Entry& entry = it->second;
      if (fresh) {
        order.push_back(suite.result.suiteId);
        entry.suite.result = {suite.result.suiteId, suite.result.name, RunStatus::passed, 0, {}};
        entry.suite.position = suite.position;
      }
      entry.suite.result.timeMs += suite.result.timeMs;
      entry.cancelled |= suite.result.status == RunStatus::cancelled;
      for (std::size_t i = 0; i < suite.result.cases.size(); ++i) {
        CaseResult& result = suite.result.cases[i];
        if (!seen.insert(result.caseId).second)
          return text::message(language, "report.merge.twice", {{"name", result.name}});
        const std::size_t position = i < suite.casePositions.size() ? suite.casePositions[i] : i;
        entry.cases.emplace_back(position, std::move(result));
      }
      for (SkippedCase& skipped : suite.skippedCases) {
        if (!seen.insert(skipped.caseId).second)
          return text::message(language, "report.merge.twice", {{"name", skipped.name}});
        entry.suite.skippedCases.push_back(std::move(skipped));
      }
    }
  }
  for (const std::string& id : order) {
    Entry& entry = byId.at(id);
    std::ranges::stable_sort(entry.cases, {}, &std::pair<std::size_t, CaseResult>::first);
    std::ranges::stable_sort(entry.suite.skippedCases, {}, &SkippedCase::position);
    bool failed = false;
    for (auto& [position, result] : entry.cases) {
      failed |= result.status == RunStatus::failed;
      entry.suite.casePositions.push_back(position);
      entry.suite.result.cases.push_back(std::move(result));
    }
    entry.suite.result.status = entry.cancelled ? RunStatus::cancelled : failed ? RunStatus::failed : RunStatus::passed;
    merged.suites.push_back(std::move(entry.suite));
  }
  std::ranges::stable_sort(merged.suites, {}, &SuiteReport::position);
  return merged;
}

ReportTotals totalsOf(const RunReport& report) {
  ReportTotals totals;
  totals.suites = report.suites.size();
  for (const SuiteReport& suite : report.suites) {
    totals.timeMs += suite.result.timeMs;
    totals.casesSkipped += suite.skippedCases.size();
    for (const CaseResult& c : suite.result.cases) {
      c.status == RunStatus::passed   ? ++totals.casesPassed
      : c.status == RunStatus::failed ? ++totals.casesFailed
                                      : ++totals.casesSkipped;
      for (const StepResult& step : c.steps) {
        ++totals.steps;
        step.status == RunStatus::passed   ? ++totals.stepsPassed
        : step.status == RunStatus::failed ? ++totals.stepsFailed
                                           : ++totals.stepsSkipped;
      }
    }
  }
  totals.cases = totals.casesPassed + totals.casesFailed + totals.casesSkipped;
  return totals;
}

}  // namespace velmora::reports
