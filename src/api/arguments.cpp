#include "api/arguments.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace velmora::api {

Arguments::Arguments(std::string command, const Json& object, const std::vector<Parameter>& declared)
    : command_(std::move(command)), object_(object), declared_(declared) {}

void Arguments::checkDeclared(const char* name, Arg type) const {
  for (const Parameter& parameter : declared_) {
    if (parameter.bare() != name) continue;
    if (type == Arg::any || parameter.type == type) return;
    throw std::logic_error("command `" + command_ + "` reads its argument `" + name + "` as another kind than declared");
  }
  throw std::logic_error("command `" + command_ + "` reads the undeclared argument `" + name + "`");
}

void Arguments::fail(const char* name, const std::string& reason) const {
  throw ArgumentError("invalid args `" + std::string(name) + "` for command `" + command_ + "`: " + reason);
}

bool Arguments::has(const char* name) const {
  checkDeclared(name, Arg::any);
  return object_.is_object() && object_.contains(name) && !object_.at(name).is_null();
}

std::string Arguments::optionalText(const char* name) const {
  checkDeclared(name, Arg::text);
  return has(name) ? text(name) : std::string();
}

const Json& Arguments::member(const char* name, bool allowNull) const {
  checkDeclared(name, Arg::any);
  if (!object_.is_object() || !object_.contains(name)) fail(name, "command " + command_ + " missing required key " + name);
  const Json& value = object_.at(name);
  if (value.is_null() && !allowNull) fail(name, "invalid type: null");
  return value;
}

std::string Arguments::text(const char* name) const {
  checkDeclared(name, Arg::text);
  const Json& value = member(name);
  if (!value.is_string()) fail(name, std::string("invalid type: ") + value.type_name() + ", expected a string");
  return value.get<std::string>();
}

bool Arguments::boolean(const char* name) const {
  checkDeclared(name, Arg::boolean);
  const Json& value = member(name);
  if (!value.is_boolean()) fail(name, std::string("invalid type: ") + value.type_name() + ", expected a boolean");
  return value.get<bool>();
}

std::uint64_t Arguments::u64(const char* name) const {
  checkDeclared(name, Arg::integer);
  const Json& value = member(name);
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (!value.is_number_integer()) fail(name, std::string("invalid type: ") + value.type_name() + ", expected u64");
  if (value.get<std::int64_t>() < 0) fail(name, "invalid value: negative integer, expected u64");
  return static_cast<std::uint64_t>(value.get<std::int64_t>());
}

std::uint16_t Arguments::u16(const char* name) const {
  std::uint64_t n = u64(name);
  // Tested before the cast, which would wrap 65536 to 0; 65535 still passes.
  if (n > std::numeric_limits<std::uint16_t>::max())
    fail(name, "invalid value: integer `" + std::to_string(n) + "`, expected u16");
  return static_cast<std::uint16_t>(n);
}

const Json& Arguments::object(const char* name) const {
  checkDeclared(name, Arg::object);
  const Json& value = member(name);
  if (!value.is_object()) fail(name, std::string("invalid type: ") + value.type_name() + ", expected an object");
  return value;
}

const Json& Arguments::array(const char* name) const {
  checkDeclared(name, Arg::array);
  const Json& value = member(name);
  if (!value.is_array()) fail(name, std::string("invalid type: ") + value.type_name() + ", expected an array");
  return value;
}

}  // namespace velmora::api
