/*
 * Turns a project into YAML text and back, with a tree of values in between. formatProject builds
 * the tree, sorts its definitions and emits it after a fixed comment line. parseProject reverses
 * this and turns YAML and record errors into the result's error text.
 */
#include "core/persistence/project_file.h"

#include "core/model/record_tree.h"
#include "core/persistence/yaml_document.h"
#include "core/text/collation.h"

#include <algorithm>

namespace velmora::persistence {
namespace {

constexpr std::string_view commentLine = "# Velmora-Projekt\n";

// The definitions map is written with its keys in locale-aware order (root collation, so a
// file does not change with the computer that saved it).
void sortDefinitions(model::tree::Value& root) {
  for (auto& [key, value] : root.members) {
    if (key != "definitions") continue;
    text::Collation collation;
    std::stable_sort(value.members.begin(), value.members.end(), [&](const auto& a, const auto& b) {
      // Keys that the collation ranks as equal fall back to plain string comparison, so their
      // order does not depend on the input.
      int order = collation.compare(a.key, b.key);
      return order != 0 ? order < 0 : a.key < b.key;
    });
  }
}

}  // namespace

std::string formatProject(const model::Project& project) {
  model::tree::Value root = model::toTree(project, model::Form::file);
  sortDefinitions(root);
  std::string out(commentLine);
  out.reserve(1 << 16);
  emitYaml(root, out);
  return out;
}

ProjectReadResult parseProject(std::string_view text, text::Language language) {
  ProjectReadResult result;
  model::tree::Value root;
  try {
    root = parseYaml(text);
  } catch (const YamlError& error) {
    result.error = text::message(language, "file.invalidYaml", {{"error", error.what()}});
    return result;
  }
  // A YAML error has already returned, so only a parsed tree is converted.
  try {
    result.project = model::projectFromTree(root, model::Form::file, language);
  } catch (const model::RecordError& error) {
    result.error = error.what();
  }
  return result;
}

}  // namespace velmora::persistence
