/*
 * Gathers the name-to-value maps that placeholders are expanded from. Property lists become named
 * scopes, with the chosen environment laid over the project's own values. stepEntries then scans
 * the given texts and those scope values for step references and reads them through the caller's
 * reader, so the scopes must be filled before it is called. It returns its entries and leaves the
 * snapshot unchanged.
 */
#include "core/execution/snapshot.h"

#include "core/execution/path_functions.h"
#include "core/model/records.h"

#include <algorithm>
#include <exception>

namespace velmora::execution {
namespace {

bool isBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

void addStepEntry(const std::string& inner, const StepPropertyReader& read, const paths::JsonPaths& jsonPaths,
                  text::Language language, ValueMap& entries) {
  // Entries are keyed by the whole expression, so a reference already resolved is not read again.
  // One that failed left no entry and is tried again at its next occurrence.
  if (inner.empty() || inner.starts_with('#') || inner.starts_with('=') || entries.contains(inner)) return;
  if (inner.find('#') == std::string::npos || inner.find("${") != std::string::npos) return;
  // Only the first two '#' separate, later ones belong to the path: "Login#Response#$.a#b" gives
  // step "Login", property "Response" and path "$.a#b".
  const std::size_t first = inner.find('#');
  const std::string step = inner.substr(0, first);
  const std::string rest = inner.substr(first + 1);
  const std::size_t second = rest.find('#');
  const std::string property = rest.substr(0, second);
  const std::string path = second == std::string::npos ? std::string() : rest.substr(second + 1);
  try {
    std::optional<std::string> value = read(step, property);
    // A blank path, as in "Login#Response#", selects nothing further and keeps the whole property
    // value.
    if (value && !isBlank(path)) value = selectByPath(jsonPaths, *value, path, language);
    if (value) entries.emplace(inner, std::move(*value));
  } catch (const std::exception&) {
    // An entry that cannot be read stays out; its placeholder is then unresolved.
  }
}

}  // namespace

ValueMap propertyScope(const std::vector<model::Property>& properties) {
  ValueMap scope;
  for (const auto& property : properties)
    if (!property.name.empty()) scope[property.name] = property.value;
  return scope;
}

ValueMap projectScope(const model::Project& project, std::string_view environmentId) {
  ValueMap scope = propertyScope(project.properties);
  if (environmentId.empty() || !project.environments) return scope;
  for (const auto& environment : *project.environments) {
    if (environment.id != environmentId) continue;
    // An environment property wins even when its value is empty: host "a" in the project and "" in
    // the environment gives "".
    for (auto& [name, value] : propertyScope(environment.properties)) scope[name] = value;
    break;
  }
  return scope;
}

ExpansionSnapshot expansionSnapshot(const model::Project& project, const model::TestSuite* testSuite,
                                    const model::TestCase* testCase, std::string_view environmentId,
                                    ValueMap system, ValueMap env) {
  ExpansionSnapshot snapshot;
  snapshot.scopes["Project"] = projectScope(project, environmentId);
  // Without a suite or case the scope is missing altogether, which differs from a scope with no
  // properties. The Project scope is always set, even if empty.
  if (testSuite) snapshot.scopes["TestSuite"] = propertyScope(testSuite->properties);
  if (testCase) snapshot.scopes["TestCase"] = propertyScope(testCase->properties);
  snapshot.system = std::move(system);
  snapshot.env = std::move(env);
  return snapshot;
}

ValueMap stepEntries(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot,
                     const StepPropertyReader& read, const paths::JsonPaths& jsonPaths, text::Language language) {
  ValueMap entries;
  auto visit = [&](std::string_view text) {
    for (const auto& occurrence : listPlaceholders(text)) addStepEntry(occurrence.expression, read, jsonPaths, language, entries);
  };
  for (const auto& text : texts) visit(text);
  // Property values can contain step references of their own. The search goes one level deep:
  // values read from steps are not scanned again, nor are `system` and `env`.
  for (const auto& [name, values] : snapshot.scopes)
    for (const auto& [key, value] : values) visit(value);
  return entries;
}

}  // namespace velmora::execution
