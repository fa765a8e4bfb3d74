/*
 * Builds the tagged values of a document tree, appends and looks up mapping members, and turns
 * scalars into text.
 */
#include "core/model/tree.h"

#include "core/text/js.h"

namespace velmora::model::tree {

// Out of line: the member lists need Value complete.
Value Value::string(std::string text) { Value v; v.kind = Kind::string; v.text = std::move(text); return v; }
Value Value::numeric(double number) { Value v; v.kind = Kind::number; v.number = number; return v; }
Value Value::boolean(bool flag) { Value v; v.kind = Kind::boolean; v.flag = flag; return v; }
Value Value::sequence() { Value v; v.kind = Kind::sequence; return v; }
Value Value::mapping() { Value v; v.kind = Kind::mapping; return v; }

// Does not look for an existing key: adding "a" twice stores both, and find() returns the first.
// The result refers to the stored value, so a nested mapping can be filled in place.
Value& Value::add(std::string key, Value value) {
  members.push_back({std::move(key), std::move(value)});
  return members.back().value;
}

// Null means either a missing key or a value that is no mapping.
const Value* Value::find(std::string_view key) const {
  if (kind != Kind::mapping) return nullptr;
  for (const auto& [name, value] : members)
    if (name == key) return &value;
  return nullptr;
}

std::string formatNumber(double number) { return text::jsNumberText(number); }

std::string scalarText(const Value& value) {
  switch (value.kind) {
    case Kind::string: return value.text;
    case Kind::number: return formatNumber(value.number);
    case Kind::boolean: return value.flag ? "true" : "false";
    // Sequences and mappings end here, indistinguishable from an empty string.
    default: return {};
  }
}

}  // namespace velmora::model::tree
