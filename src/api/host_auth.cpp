/*
 * Turns a JSON record of credentials into a `HostAuth`. The optional form first tests for the
 * argument, then hands its value to the decoder, which starts from a default `HostAuth` and
 * overwrites the fields that are given as strings. Members with other names are ignored.
 */
#include "api/host_auth.h"

#include <nlohmann/json.hpp>

namespace velmora::api {
namespace {

std::string typeMessage(const char* field, const Json& value, const char* expected) {
  return std::string("invalid type: ") + value.type_name() + ", expected " + expected + " for field `" + field + "`";
}

}  // namespace

net::HostAuth decodeHostAuth(const Arguments& args, const char* argument, const Json* record) {
  net::HostAuth auth;
  if (!record || record->is_null()) return auth;
  if (!record->is_object()) args.fail(argument, typeMessage("auth", *record, "an object"));
  // A missing or null field keeps its default. Another type fails the command: a numeric `token`
  // gives "invalid type: number, expected a string for field `token`".
  auto field = [&](const char* name, std::string& target) {
    auto it = record->find(name);
    if (it == record->end() || it->is_null()) return;
    if (!it->is_string()) args.fail(argument, typeMessage(name, *it, "a string"));
    target = it->get<std::string>();
  };
  field("kind", auth.kind);
  field("username", auth.username);
  field("password", auth.password);
  field("domain", auth.domain);
  field("workstation", auth.workstation);
  field("token", auth.token);
  return auth;
}

std::optional<net::HostAuth> optionalHostAuth(const Arguments& args, const char* argument) {
  if (!args.has(argument)) return std::nullopt;
  return decodeHostAuth(args, argument, &args.member(argument));
}

}  // namespace velmora::api
