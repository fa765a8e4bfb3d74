#pragma once
// A small document tree between the records and their two outside forms: the YAML project file
// and the page's JSON. Both readers build it, both writers start from it, so the field names,
// the defaults and the validation messages exist once (record_tree.h).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::model::tree {

enum class Kind { null, boolean, number, string, sequence, mapping };

struct Value {
  Kind kind = Kind::null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;                            // sequence
  std::vector<std::pair<std::string, Value>> members;  // mapping, in order

  static Value string(std::string text) { Value v; v.kind = Kind::string; v.text = std::move(text); return v; }
  static Value numeric(double number) { Value v; v.kind = Kind::number; v.number = number; return v; }
  static Value boolean(bool flag) { Value v; v.kind = Kind::boolean; v.flag = flag; return v; }
  static Value sequence() { Value v; v.kind = Kind::sequence; return v; }
  static Value mapping() { Value v; v.kind = Kind::mapping; return v; }

  bool isNull() const { return kind == Kind::null; }
  bool isScalar() const { return kind == Kind::boolean || kind == Kind::number || kind == Kind::string; }
  // The member `key` of a mapping, or nullptr (also for non-mappings).
  const Value* find(std::string_view key) const;
  Value& add(std::string key, Value value) { members.emplace_back(std::move(key), std::move(value)); return members.back().second; }
};

// A number as JavaScript's String(n) writes it: "5", "1.5", "1e+21", "NaN", "Infinity".
std::string formatNumber(double number);
// A scalar's text: strings as they are, numbers by formatNumber, booleans "true"/"false".
std::string scalarText(const Value& value);

}  // namespace velmora::model::tree
