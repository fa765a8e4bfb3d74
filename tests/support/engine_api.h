#pragma once
// The description of the commands (src/api/engine-api.json), which the page's types are generated
// from, held against a command table: the same names, where each runs, and the arguments each
// handler declares (and so reads), by name, kind and whether they may be absent.
#include "api/command_table.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::testing {

inline nlohmann::json engineApiDescription() {
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/src/api/engine-api.json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing " + path);
  return nlohmann::json::parse(in);
}

namespace detail {

using nlohmann::json;

// The JSON kind a value of a described type has; nothing for a type the description does not define.
inline std::optional<api::Arg> kindOf(const json& type, const json& types) {
  using api::Arg;
  if (type.is_string()) {
    const std::string name = type.get<std::string>();
    if (name.ends_with("[]")) return Arg::array;
    static const std::map<std::string, Arg> primitives{
        {"text", Arg::text}, {"boolean", Arg::boolean}, {"integer", Arg::integer}, {"any", Arg::any}};
    if (auto it = primitives.find(name); it != primitives.end()) return it->second;
    if (!types.contains(name)) return std::nullopt;
    const json& defined = types.at(name);
    return defined.contains("from") ? Arg::object : kindOf(defined, types);
  }
  if (type.contains("enum")) return Arg::text;
  if (type.contains("list") || type.contains("tuple")) return Arg::array;
  if (type.contains("map") || type.contains("fields")) return Arg::object;
  return Arg::any;  // oneOf: the handler reads the raw member
}

inline const char* kindName(api::Arg kind) {
  static const char* const names[] = {"text", "boolean", "integer", "object", "array", "any"};
  return names[static_cast<int>(kind)];
}

struct Declared {
  api::Arg kind;
  bool optional;
};

// The arguments of every form together; one absent from some form may be absent.
inline std::optional<std::map<std::string, Declared>> describedArguments(const json& args, const json& types,
                                                                          std::vector<std::string>& problems,
                                                                          const std::string& command) {
  const json forms = args.is_array() ? args : json::array({args});
  std::map<std::string, Declared> out;
  std::map<std::string, std::size_t> formsWith;
  for (const json& form : forms)
    for (const auto& [key, type] : form.items()) {
      const bool optional = key.ends_with('?');
      const std::string name = optional ? key.substr(0, key.size() - 1) : key;
      const auto kind = kindOf(type, types);
      if (!kind) {
        problems.push_back(command + ": argument `" + name + "` has a type the description does not define");
        return std::nullopt;
      }
      auto [it, added] = out.emplace(name, Declared{*kind, optional});
      if (!added) it->second.optional = it->second.optional || optional;
      ++formsWith[name];
    }
  for (auto& [name, declared] : out)
    if (formsWith[name] < forms.size()) declared.optional = true;
  return out;
}

inline void compareArguments(const std::string& command, const json& described, const std::vector<api::Parameter>& parameters,
                             const json& types, std::vector<std::string>& problems) {
  auto expected = describedArguments(described.at("args"), types, problems, command);
  if (!expected) return;
  std::set<std::string> seen;
  for (const api::Parameter& parameter : parameters) {
    const std::string name(parameter.bare());
    seen.insert(name);
    auto it = expected->find(name);
    if (it == expected->end()) {
      problems.push_back(command + ": the handler declares `" + name + "`, the description does not");
      continue;
    }
    if (it->second.kind != parameter.type)
      problems.push_back(command + ": `" + name + "` is " + kindName(parameter.type) + " in the handler, " +
                         kindName(it->second.kind) + " in the description");
    if (it->second.optional != parameter.optional())
      problems.push_back(command + ": `" + name + "` is " + (parameter.optional() ? "optional" : "required") +
                         " in the handler, not in the description");
  }
  for (const auto& [name, declared] : *expected)
    if (!seen.contains(name)) problems.push_back(command + ": the description lists `" + name + "`, the handler does not");
}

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
  if (type.contains("fields")) return fieldConformance(value, type.at("fields"), types, at, problems);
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

// Every difference between the description and `table`, one text each. `window`: the commands
// of the desktop window (shell and updater), else the engine's own.
inline std::vector<std::string> descriptionMismatches(const api::CommandTable& table, bool window) {
  const nlohmann::json description = engineApiDescription();
  const nlohmann::json& types = description.at("types");
  std::vector<std::string> problems;
  std::set<std::string> described;
  for (const auto& [name, command] : description.at("commands").items()) {
    if (command.value("window", false) != window) continue;
    described.insert(name);
    const api::Command* found = table.find(name);
    if (!found) {
      problems.push_back(name + ": described, not in the command table");
      continue;
    }
    const char* runs = found->runs == api::Runs::immediate ? "immediate" : "async";
    if (command.at("runs") != runs) problems.push_back(name + ": runs " + runs + " in the table, not as described");
    detail::compareArguments(name, command, found->parameters, types, problems);
  }
  for (const std::string& name : table.names())
    if (!described.contains(name)) problems.push_back(name + ": in the command table, not described");
  return problems;
}

}  // namespace velmora::testing
