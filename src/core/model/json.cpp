/*
 * Converts records to JSON and back in two stages, with the generic tree of record_tree.h in
 * between. Writing builds the tree with toTree and copies it node by node into JSON; reading
 * copies the JSON into a tree and hands that to the matching FromTree function. The two recursive
 * copies know nothing about records, so field names and record rules belong to the tree functions.
 */
#include "core/model/json.h"

#include "core/model/record_tree.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace velmora::model {
namespace {

using tree::Kind;
using tree::Value;

Json toJsonValue(const Value& value) {
  switch (value.kind) {
    case Kind::null: return nullptr;
    case Kind::boolean: return value.flag;
    case Kind::number: {
      // The order of the tests matters: isfinite drops NaN and infinities first, and the bound of
      // 9.0e15 lies below 2^53, so the cast is in range and exact. 60000.0 becomes 60000, while
      // 1.5 stays a double.
      double n = value.number;
      // Whole numbers travel as JSON integers ("60000", not "60000.0").
      if (std::isfinite(n) && std::trunc(n) == n && std::fabs(n) < 9.0e15) return static_cast<std::int64_t>(n);
      return n;
    }
    case Kind::string: return value.text;
    case Kind::sequence: {
      Json out = Json::array();
      for (const auto& item : value.items) out.push_back(toJsonValue(item));
      return out;
    }
    case Kind::mapping: {
      Json out = Json::object();
      // The ordered JSON type keeps insertion order, so members come out as the tree lists them. A
      // repeated key keeps its first position and takes the last value.
      for (const auto& [key, member] : value.members) out[key] = toJsonValue(member);
      return out;
    }
  }
  return nullptr;
}

// Every number becomes a double, so integers beyond 2^53 can lose their last digits:
// 9007199254740993 arrives as 9007199254740992. Null has no case of its own and ends in the
// default as a default-constructed Value.
Value fromJsonValue(const Json& json) {
  switch (json.type()) {
    case Json::value_t::boolean: return Value::boolean(json.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return Value::numeric(json.get<double>());
    case Json::value_t::string: return Value::string(json.get<std::string>());
    case Json::value_t::array: {
      Value out = Value::sequence();
      out.items.reserve(json.size());
      for (const auto& item : json) out.items.push_back(fromJsonValue(item));
      return out;
    }
    case Json::value_t::object: {
      Value out = Value::mapping();
      out.members.reserve(json.size());
      for (const auto& [key, member] : json.items()) out.add(key, fromJsonValue(member));
      return out;
    }
    default: return Value{};
  }
}

}  // namespace

// Only the whole project passes Form::json, and projectFromJson must name the same form to read it
// back. The overloads for single records take no form.
Json toJson(const Project& project) { return toJsonValue(toTree(project, Form::json)); }
Json toJson(const TestCase& testCase) { return toJsonValue(toTree(testCase)); }
Json toJson(const TestStep& step) { return toJsonValue(toTree(step)); }
Json toJson(const SoapRequest& request) { return toJsonValue(toTree(request)); }
Json toJson(const RestRequest& request) { return toJsonValue(toTree(request)); }
Json toJson(const MockService& service) { return toJsonValue(toTree(service)); }
Json toJson(const AuthSettings& auth) { return toJsonValue(toTree(auth)); }

// The JSON is copied completely before the reader checks it. Nothing is caught here, so a
// RecordError reaches the caller and no half-read project is returned.
Project projectFromJson(const Json& json, text::Language language) {
  return projectFromTree(fromJsonValue(json), Form::json, language);
}
TestCase testCaseFromJson(const Json& json, text::Language l) { return testCaseFromTree(fromJsonValue(json), l); }
TestStep testStepFromJson(const Json& json, text::Language l) { return testStepFromTree(fromJsonValue(json), l); }
SoapRequest soapRequestFromJson(const Json& json, text::Language l) { return soapRequestFromTree(fromJsonValue(json), l); }
RestRequest restRequestFromJson(const Json& json, text::Language l) { return restRequestFromTree(fromJsonValue(json), l); }
MockService mockServiceFromJson(const Json& json, text::Language l) { return mockServiceFromTree(fromJsonValue(json), l); }
AuthSettings authFromJson(const Json& json, text::Language l) { return authFromTree(fromJsonValue(json), l); }
Assertion assertionFromJson(const Json& json, text::Language l) { return assertionFromTree(fromJsonValue(json), l); }
PropertyTransfer transferFromJson(const Json& json, text::Language l) { return transferFromTree(fromJsonValue(json), l); }

}  // namespace velmora::model
