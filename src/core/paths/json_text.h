#pragma once
// JSON text as the script language writes it (internal to the paths module): compact or
// indented, numbers in JavaScript's shortest form, non-finite numbers as null.
#include "core/paths/jsonpath.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace velmora::paths::detail {

// `JSON.stringify(value, null, indent)`; an empty indent gives the compact form. Stops soon after
// `out` grows past `limit` bytes and then says false. Recurses: callers bound the value's depth.
bool writeJson(std::string& out, const Json& value, std::string_view indent = {}, std::size_t level = 0,
               std::size_t limit = std::string::npos);

inline std::string jsonText(const Json& value, std::string_view indent = {}) {
  std::string out;
  writeJson(out, value, indent);
  return out;
}

}  // namespace velmora::paths::detail
