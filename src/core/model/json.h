#pragma once
// The records as the page's JSON (same field names, optional fields left out when absent).
// Only a forward declaration of the JSON type here; nlohmann stays in json.cpp.
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora::model {

using Json = nlohmann::ordered_json;

Json toJson(const Project& project);
Json toJson(const TestCase& testCase);
Json toJson(const TestStep& step);
Json toJson(const SoapRequest& request);
Json toJson(const RestRequest& request);
Json toJson(const MockService& service);
Json toJson(const AuthSettings& auth);

// Strict: a fault throws RecordError (record_tree.h) with the file reader's message.
Project projectFromJson(const Json& json, text::Language language = text::Language::en);
TestCase testCaseFromJson(const Json& json, text::Language language = text::Language::en);
TestStep testStepFromJson(const Json& json, text::Language language = text::Language::en);
SoapRequest soapRequestFromJson(const Json& json, text::Language language = text::Language::en);
RestRequest restRequestFromJson(const Json& json, text::Language language = text::Language::en);
MockService mockServiceFromJson(const Json& json, text::Language language = text::Language::en);
AuthSettings authFromJson(const Json& json, text::Language language = text::Language::en);
Assertion assertionFromJson(const Json& json, text::Language language = text::Language::en);
PropertyTransfer transferFromJson(const Json& json, text::Language language = text::Language::en);

}  // namespace velmora::model
