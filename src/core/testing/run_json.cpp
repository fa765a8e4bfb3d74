#include "core/testing/run_json.h"

#include "core/requests/exchange_json.h"

#include <nlohmann/json.hpp>

namespace velmora::testing {

Json toJson(const AssertionOutcome& a) {
  return Json{{"name", a.name}, {"type", a.type}, {"status", toText(a.status)}, {"message", a.message}};
}

Json toJson(const TransferResult& result) {
  return Json{{"name", result.name}, {"status", toText(result.status)}, {"message", result.message}};
}

Json toJson(const StepResult& result) {
  Json assertions = Json::array();
  for (const auto& a : result.assertions) assertions.push_back(toJson(a));
  Json transfers = Json::array();
  for (const auto& t : result.transfers) transfers.push_back(toJson(t));
  Json json{{"stepId", result.stepId},     {"name", result.name},          {"type", result.type},
            {"status", toText(result.status)}, {"timeMs", result.timeMs}, {"messages", result.messages},
            {"assertions", std::move(assertions)}, {"transfers", std::move(transfers)}};
  if (result.exchange) json["exchange"] = requests::toJson(*result.exchange);
  if (result.logs) {
    Json logs = Json::array();
    for (const auto& line : *result.logs) logs.push_back({{"level", line.level}, {"message", line.message}});
    json["logs"] = std::move(logs);
  }
  return json;
}

Json toJson(const LogEntry& entry) {
  return Json{{"stepId", entry.stepId}, {"name", entry.name},       {"status", toText(entry.status)},
              {"timeMs", entry.timeMs}, {"message", entry.message}};
}

Json toJson(const CaseResult& result) {
  Json steps = Json::array();
  for (const auto& step : result.steps) steps.push_back(toJson(step));
  Json log = Json::array();
  for (const auto& entry : result.log) log.push_back(toJson(entry));
  return Json{{"caseId", result.caseId},       {"name", result.name},     {"status", toText(result.status)},
              {"startedAt", result.startedAt}, {"timeMs", result.timeMs}, {"steps", std::move(steps)},
              {"log", std::move(log)}};
}

Json toJson(const SuiteResult& result) {
  Json cases = Json::array();
  for (const auto& c : result.cases) cases.push_back(toJson(c));
  return Json{{"suiteId", result.suiteId}, {"name", result.name},     {"status", toText(result.status)},
              {"timeMs", result.timeMs},   {"cases", std::move(cases)}};
}

Json toJson(const PropertyWrite& write) {
  return Json{{"scope", write.scope}, {"ownerId", write.ownerId}, {"name", write.name}, {"value", write.value}};
}

}  // namespace velmora::testing
