#include "core/paths/json_text.h"

#include "core/text/js.h"

#include <cmath>

namespace velmora::paths::detail {
namespace {

void writeString(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out.push_back(hex[(c >> 4) & 0xF]);
          out.push_back(hex[c & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void newline(std::string& out, std::string_view indent, std::size_t level) {
  out.push_back('\n');
  for (std::size_t i = 0; i < level; ++i) out.append(indent);
}

}  // namespace

bool writeJson(std::string& out, const Json& value, std::string_view indent, std::size_t level, std::size_t limit) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "null";
      return true;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return true;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: {
      double number = value.get<double>();
      out += std::isfinite(number) ? text::jsNumberText(number) : "null";
      return true;
    }
    case Json::value_t::string:
      writeString(out, value.get_ref<const std::string&>());
      return out.size() <= limit;
    case Json::value_t::binary:
      out += "null";
      return true;
    case Json::value_t::array:
    case Json::value_t::object:
      break;
  }
  const bool isObject = value.is_object();
  if (value.empty()) {
    out += isObject ? "{}" : "[]";
    return true;
  }
  out.push_back(isObject ? '{' : '[');
  bool first = true;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!first) out.push_back(',');
    first = false;
    if (!indent.empty()) newline(out, indent, level + 1);
    if (isObject) {
      writeString(out, it.key());
      out += indent.empty() ? ":" : ": ";
    }
    if (out.size() > limit || !writeJson(out, *it, indent, level + 1, limit)) return false;
  }
  if (!indent.empty()) newline(out, indent, level);
  out.push_back(isObject ? '}' : ']');
  return out.size() <= limit;
}

}  // namespace velmora::paths::detail
