#include "core/model/tree.h"

#include "core/text/js.h"

namespace velmora::model::tree {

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
    default: return {};
  }
}

}  // namespace velmora::model::tree
