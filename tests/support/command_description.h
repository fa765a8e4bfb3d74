#pragma once
// The description of the commands held against a command table: the same names, where each
// runs, and the arguments each handler declares (and so reads), by name, kind and whether they
// may be absent.
#include "api/command_table.h"
#include "support/engine_api.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::test_support {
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

}  // namespace detail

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


}  // namespace velmora::test_support
