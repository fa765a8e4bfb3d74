/*
 * Converts snapshots, results and placeholder positions between their C++ records and JSON.
 * Reading a snapshot checks the type of each field and builds the path of the offending one into
 * the exception, while reading a result leans on the checks of nlohmann::json. The optional maps
 * keep the difference between absent and empty in both directions.
 */
#include "core/execution/expansion_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::execution {
namespace {

// The field is the path so far: a number under port in the scope Project gives
// "scopes.Project.port: expected a text". Numbers and booleans are refused, not converted.
ValueMap mapFromJson(const Json& json, const std::string& field) {
  if (!json.is_object()) throw std::invalid_argument(field + ": expected an object of texts");
  ValueMap map;
  for (const auto& [name, value] : json.items()) {
    if (!value.is_string()) throw std::invalid_argument(field + "." + name + ": expected a text");
    map.emplace(name, value.get<std::string>());
  }
  return map;
}

Json mapToJson(const ValueMap& map) {
  // Starts as an object because a default Json is null: an empty scope would otherwise be written
  // as null, which mapFromJson rejects.
  Json json = Json::object();
  for (const auto& [name, value] : map) json[name] = value;
  return json;
}

// A missing field counts as an empty list; an item that is not a string throws the library's type
// error, not std::invalid_argument.
std::vector<std::string> textsFromJson(const Json& json, const char* field) {
  std::vector<std::string> texts;
  if (!json.contains(field)) return texts;
  for (const auto& item : json.at(field)) texts.push_back(item.get<std::string>());
  return texts;
}

}  // namespace

ExpansionSnapshot snapshotFromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("snapshot: expected an object");
  ExpansionSnapshot snapshot;
  if (auto it = json.find("scopes"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) throw std::invalid_argument("scopes: expected an object");
    for (const auto& [name, values] : it->items()) snapshot.scopes.emplace(name, mapFromJson(values, "scopes." + name));
  }
  if (auto it = json.find("system"); it != json.end() && !it->is_null()) snapshot.system = mapFromJson(*it, "system");
  if (auto it = json.find("env"); it != json.end() && !it->is_null()) snapshot.env = mapFromJson(*it, "env");
  // Absent or null leaves the optional unset, while {} gives a map that is present but empty.
  if (auto it = json.find("steps"); it != json.end() && !it->is_null()) snapshot.steps = mapFromJson(*it, "steps");
  if (auto it = json.find("context"); it != json.end() && !it->is_null())
    snapshot.context = mapFromJson(*it, "context");
  return snapshot;
}

Json toJson(const ExpansionSnapshot& snapshot) {
  Json json;
  Json scopes = Json::object();
  for (const auto& [name, values] : snapshot.scopes) scopes[name] = mapToJson(values);
  json["scopes"] = std::move(scopes);
  json["system"] = mapToJson(snapshot.system);
  json["env"] = mapToJson(snapshot.env);
  if (snapshot.steps) json["steps"] = mapToJson(*snapshot.steps);
  if (snapshot.context) json["context"] = mapToJson(*snapshot.context);
  return json;
}

// The text is required, so at throws when it is missing; the two lists may be left out.
ExpansionResult resultFromJson(const Json& json) {
  return {json.at("text").get<std::string>(), textsFromJson(json, "unresolved"), textsFromJson(json, "errors")};
}

Json toJson(const ExpansionResult& result) {
  Json json;
  json["text"] = result.text;
  json["unresolved"] = result.unresolved;
  json["errors"] = result.errors;
  return json;
}

Json toJson(const PlaceholderOccurrence& occurrence) {
  Json json;
  // Both positions count bytes of the std::string, so they differ from character positions once
  // the text holds multi-byte characters.
  json["start"] = occurrence.start;
  json["end"] = occurrence.end;
  json["expression"] = occurrence.expression;
  return json;
}

}  // namespace velmora::execution
