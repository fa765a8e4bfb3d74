#pragma once
// The description of the engine's commands, records and events (src/api/engine-api.json), which
// the page's types are generated from, and whether a JSON value is what it describes.
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::test_support {

inline nlohmann::json engineApiDescription() {
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/src/api/engine-api.json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing " + path);
  return nlohmann::json::parse(in);
}

namespace detail {

using nlohmann::json;

// Why `value` is not of the described `type`, each problem with the place (`at`) it was found.
inline void conformance(const json& value, const json& type, const json& types, const std::string& at,
                        std::vector<std::string>& problems);

inline void fieldConformance(const json& value, const json& fields, const json& types, const std::string& at,
                             std::vector<std::string>& problems) {
  if (!value.is_object()) return problems.push_back(at + ": " + value.dump() + " is not an object");
  std::set<std::string> described;
  for (const auto& [key, type] : fields.items()) {
    const bool optional = key.ends_with('?');
    const std::string name = optional ? key.substr(0, key.size() - 1) : key;
    described.insert(name);
    if (value.contains(name)) conformance(value.at(name), type, types, at + "." + name, problems);
    else if (!optional) problems.push_back(at + ": no field `" + name + "`");
  }
  for (const auto& [key, member] : value.items())
    if (!described.contains(key)) problems.push_back(at + ": a field `" + key + "` the description does not have");
}

inline void namedConformance(const json& value, const std::string& name, const json& types, const std::string& at,
                             std::vector<std::string>& problems) {
  if (name.ends_with("[]")) {
    if (!value.is_array()) return problems.push_back(at + ": " + value.dump() + " is not a list");
    for (std::size_t i = 0; i < value.size(); ++i)
      namedConformance(value[i], name.substr(0, name.size() - 2), types, at + "[" + std::to_string(i) + "]", problems);
    return;
  }
  using Check = bool (*)(const json&);
  static const std::map<std::string, Check> primitives{
      {"text", [](const json& v) { return v.is_string(); }},
      {"boolean", [](const json& v) { return v.is_boolean(); }},
      {"integer", [](const json& v) { return v.is_number_integer(); }},
      {"number", [](const json& v) { return v.is_number(); }},
      {"null", [](const json& v) { return v.is_null(); }},
      {"any", [](const json&) { return true; }},
  };
  if (auto it = primitives.find(name); it != primitives.end()) {
    if (!it->second(value)) problems.push_back(at + ": " + value.dump() + " is not " + name);
    return;
  }
  if (!types.contains(name)) return problems.push_back(at + ": the description has no type " + name);
  const json& defined = types.at(name);
  if (!defined.contains("from")) conformance(value, defined, types, at, problems);  // a page module's own type: not checked here
}

inline void conformance(const json& value, const json& type, const json& types, const std::string& at,
                        std::vector<std::string>& problems) {
  if (type.is_string()) return namedConformance(value, type.get<std::string>(), types, at, problems);
  if (type.contains("enum")) {
    for (const json& allowed : type.at("enum"))
      if (value == allowed) return;
    return problems.push_back(at + ": " + value.dump() + " is not one of " + type.at("enum").dump());
  }
  if (type.contains("list")) {
    if (!value.is_array()) return problems.push_back(at + ": " + value.dump() + " is not a list");
    for (std::size_t i = 0; i < value.size(); ++i)
      conformance(value[i], type.at("list"), types, at + "[" + std::to_string(i) + "]", problems);
    return;
  }
  if (type.contains("map")) {
    if (!value.is_object()) return problems.push_back(at + ": " + value.dump() + " is not an object");
    for (const auto& [key, member] : value.items()) conformance(member, type.at("map"), types, at + "." + key, problems);
    return;
  }
  if (type.contains("tuple")) {
    const json& items = type.at("tuple");
    if (!value.is_array() || value.size() != items.size())
      return problems.push_back(at + ": " + value.dump() + " is not a list of " + std::to_string(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i)
      conformance(value[i], items[i], types, at + "[" + std::to_string(i) + "]", problems);
    return;
  }
  if (type.contains("fields")) {
    json fields = type.at("fields");
    if (type.contains("extends")) fields.update(types.at(type.at("extends").get<std::string>()).at("fields"));
    return fieldConformance(value, fields, types, at, problems);
  }
  // oneOf: the alternative it fits, else what keeps the nearest one from fitting.
  std::optional<std::vector<std::string>> nearest;
  for (const json& alternative : type.at("oneOf")) {
    std::vector<std::string> found;
    conformance(value, alternative, types, at, found);
    if (found.empty()) return;
    if (!nearest || found.size() < nearest->size()) nearest = std::move(found);
  }
  problems.insert(problems.end(), nearest->begin(), nearest->end());
}

inline const json& cachedDescription() {
  static const json description = engineApiDescription();
  return description;
}

}  // namespace detail

// Why a result of `command` is not what the description says it is (nothing for a command the
// description does not have: the tests' own commands).
inline std::vector<std::string> resultProblems(const std::string& command, const nlohmann::json& result) {
  const nlohmann::json& description = detail::cachedDescription();
  std::vector<std::string> problems;
  const nlohmann::json& commands = description.at("commands");
  if (commands.contains(command))
    detail::conformance(result, commands.at(command).at("result"), description.at("types"), command, problems);
  return problems;
}

// Why an event's payload is not what the description says it is, or the event is not described.
inline std::vector<std::string> eventProblems(const std::string& event, const nlohmann::json& payload) {
  const nlohmann::json& description = detail::cachedDescription();
  const nlohmann::json& events = description.at("events");
  if (!events.contains(event)) return {event + ": an event the description does not have"};
  std::vector<std::string> problems;
  detail::conformance(payload, events.at(event), description.at("types"), event, problems);
  return problems;
}

// Why `value` is not of the described type `name` (a record of the project, say).
inline std::vector<std::string> typeProblems(const std::string& name, const nlohmann::json& value) {
  std::vector<std::string> problems;
  detail::namedConformance(value, name, detail::cachedDescription().at("types"), name, problems);
  return problems;
}

}  // namespace velmora::test_support
