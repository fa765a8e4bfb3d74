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

struct Member;

struct Value {
  Value();
  ~Value();
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;

  Kind kind = Kind::null;
  bool flag = false;
  double number = 0;
  std::string text;
  std::vector<Value> items;                            // sequence
  std::vector<Member> members;                         // mapping, in order

  static Value string(std::string text);
  static Value numeric(double number);
  static Value boolean(bool flag);
  static Value sequence();
  static Value mapping();

  bool isNull() const { return kind == Kind::null; }
  bool isScalar() const { return kind == Kind::boolean || kind == Kind::number || kind == Kind::string; }
  // The member `key` of a mapping, or nullptr (also for non-mappings).
  const Value* find(std::string_view key) const;
  Value& add(std::string key, Value value);
};

// One key of a mapping with its value.
struct Member {
  std::string key;
  Value value;
};

// Defined here, where Member is complete.
inline Value::Value() = default;
inline Value::~Value() = default;
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;

// A number as JavaScript's String(n) writes it: "5", "1.5", "1e+21", "NaN", "Infinity".
std::string formatNumber(double number);
// A scalar's text: strings as they are, numbers by formatNumber, booleans "true"/"false".
std::string scalarText(const Value& value);

}  // namespace velmora::model::tree
