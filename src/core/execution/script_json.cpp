#include "core/execution/script_json.h"

#include "core/execution/expansion_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::execution {
namespace {

// The fallback stands in only for an absent or null field. A present "" is returned as it is, and
// a number is refused rather than converted.
std::string textField(const Json& json, const char* field, const std::string& fallback = {}) {
  auto it = json.find(field);
  if (it == json.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw std::invalid_argument(std::string(field) + ": expected a text");
  return it->get<std::string>();
}

// Absence has to be tested here first: textField alone would return "" for a missing field, and
// the caller could not tell it from an empty text.
std::optional<std::string> optionalText(const Json& json, const char* field) {
  auto it = json.find(field);
  if (it == json.end() || it->is_null()) return std::nullopt;
  return textField(json, field);
}

std::optional<double> optionalNumber(const Json& json, const char* field) {
  auto it = json.find(field);
  if (it == json.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw std::invalid_argument(std::string(field) + ": expected a number");
  return it->get<double>();
}

// The field's value is wrapped as the `system` part of a snapshot that has nothing else, then
// taken out again: a query of {"a":"1"} is read as {"system":{"a":"1"}}.
ValueMap textMap(const Json& json, const char* field) {
  auto it = json.find(field);
  if (it == json.end() || it->is_null()) return {};
  // Reuse the snapshot's map reader for its messages.
  return snapshotFromJson(Json{{"system", *it}}).system;
}

Json mapJson(const ValueMap& map) {
  Json json = Json::object();
  for (const auto& [name, value] : map) json[name] = value;
  return json;
}

HeaderList headersFromJson(const Json& json) {
  HeaderList headers;
  auto it = json.find("headers");
  if (it == json.end() || it->is_null()) return headers;
  if (!it->is_array()) throw std::invalid_argument("headers: expected a list");
  for (const auto& pair : *it) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      throw std::invalid_argument("headers: expected [name, value] pairs");
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

Json headersJson(const HeaderList& headers) {
  Json json = Json::array();
  for (const auto& [name, value] : headers) json.push_back(Json::array({name, value}));
  return json;
}

SentView sentFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("sent: expected an object");
  return SentView{textField(json, "method"), textField(json, "url"), headersFromJson(json), textField(json, "body")};
}

ResponseView responseFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("response: expected an object");
  return ResponseView{static_cast<int>(optionalNumber(json, "code").value_or(0)), textField(json, "status"),
                      headersFromJson(json), textField(json, "body"), optionalNumber(json, "timeMs").value_or(0)};
}

StepView stepFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("steps: expected objects");
  // The initialisers are positional and must follow the field order of StepView. `properties`
  // starts unset and is filled below.
  StepView view{optionalText(json, "request"), optionalText(json, "rawRequest"), optionalText(json, "response"),
                optionalNumber(json, "status"), optionalNumber(json, "timeMs"), std::nullopt};
  // textMap gives an empty map for a missing field too, so the test here is what keeps "no
  // properties" apart from "properties, but none in them".
  if (json.contains("properties") && !json.at("properties").is_null()) view.properties = textMap(json, "properties");
  return view;
}

Json toJson(const StepView& view) {
  Json json = Json::object();
  if (view.request) json["request"] = *view.request;
  if (view.rawRequest) json["rawRequest"] = *view.rawRequest;
  if (view.response) json["response"] = *view.response;
  if (view.status) json["status"] = *view.status;
  if (view.timeMs) json["timeMs"] = *view.timeMs;
  if (view.properties) json["properties"] = mapJson(*view.properties);
  return json;
}

}  // namespace

ScriptRequest scriptRequestFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("expected an object");
  ScriptRequest request;
  request.kind = textField(json, "kind", "test");
  if (request.kind != "test" && request.kind != "mock") throw std::invalid_argument("kind: expected test or mock");
  request.code = textField(json, "code");
  if (json.contains("snapshot") && !json.at("snapshot").is_null()) request.snapshot = snapshotFromJson(json.at("snapshot"));
  if (auto it = json.find("steps"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) throw std::invalid_argument("steps: expected an object");
    for (const auto& [name, view] : it->items()) request.steps.emplace(name, stepFromJson(view));
  }
  if (auto it = json.find("request"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) throw std::invalid_argument("request: expected an object");
    request.request = MockRequestView{textField(*it, "method"), textField(*it, "path"), textMap(*it, "query"),
                                      textMap(*it, "headers"), textField(*it, "body")};
  }
  if (auto it = json.find("sent"); it != json.end() && !it->is_null()) request.sent = sentFromJson(*it);
  if (auto it = json.find("response"); it != json.end() && !it->is_null()) request.response = responseFromJson(*it);
  request.language = optionalText(json, "language");
  return request;
}

Json toJson(const ScriptRequest& request) {
  Json json;
  json["kind"] = request.kind;
  json["code"] = request.code;
  json["snapshot"] = toJson(request.snapshot);
  Json steps = Json::object();
  for (const auto& [name, view] : request.steps) steps[name] = toJson(view);
  json["steps"] = std::move(steps);
  if (request.request) {
    const auto& r = *request.request;
    json["request"] = Json{{"method", r.method}, {"path", r.path}, {"query", mapJson(r.query)},
                           {"headers", mapJson(r.headers)}, {"body", r.body}};
  }
  if (request.sent) {
    const auto& s = *request.sent;
    json["sent"] = Json{{"method", s.method}, {"url", s.url}, {"headers", headersJson(s.headers)}, {"body", s.body}};
  }
  if (request.response) {
    const auto& r = *request.response;
    json["response"] = Json{{"code", r.code}, {"status", r.status}, {"headers", headersJson(r.headers)},
                            {"body", r.body}, {"timeMs", r.timeMs}};
  }
  if (request.language) json["language"] = *request.language;
  return json;
}

ScriptOutcome scriptOutcomeFromJson(const Json& json) {
  ScriptOutcome outcome;
  for (const auto& line : json.value("logs", Json::array()))
    outcome.logs.push_back({line.at("level").get<std::string>(), line.at("message").get<std::string>()});
  for (const auto& change : json.value("changes", Json::array()))
    outcome.changes.push_back({change.at("scope").get<std::string>(), change.at("name").get<std::string>(),
                               change.at("value").get<std::string>()});
  const Json context = json.value("context", Json::object());
  for (const auto& [name, value] : context.items())
    outcome.context.emplace_back(name, value.get<std::string>());
  for (const auto& test : json.value("tests", Json::array()))
    outcome.tests.push_back({test.at("name").get<std::string>(), test.at("status").get<std::string>(),
                             test.value("message", std::string())});
  outcome.result = optionalText(json, "result");
  outcome.error = optionalText(json, "error");
  outcome.skipped = optionalText(json, "skipped");
  return outcome;
}

Json toJson(const ScriptOutcome& outcome) {
  Json json;
  Json logs = Json::array();
  for (const auto& line : outcome.logs) logs.push_back(Json{{"level", line.level}, {"message", line.message}});
  Json changes = Json::array();
  for (const auto& change : outcome.changes)
    changes.push_back(Json{{"scope", change.scope}, {"name", change.name}, {"value", change.value}});
  Json context = Json::object();
  for (const auto& [name, value] : outcome.context) context[name] = value;
  json["logs"] = std::move(logs);
  json["changes"] = std::move(changes);
  json["context"] = std::move(context);
  if (!outcome.tests.empty()) {
    Json tests = Json::array();
    for (const auto& test : outcome.tests)
      tests.push_back(Json{{"name", test.name}, {"status", test.status}, {"message", test.message}});
    json["tests"] = std::move(tests);
  }
  if (outcome.result) json["result"] = *outcome.result;
  if (outcome.error) json["error"] = *outcome.error;
  if (outcome.skipped) json["skipped"] = *outcome.skipped;
  return json;
}

}  // namespace velmora::execution
