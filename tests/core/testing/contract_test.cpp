// The contract check of REST responses against stored OpenAPI 3.0, 3.1 and Swagger 2.0
// descriptions: what is described (operation, status, media type), the schema rules OpenAPI
// adds to JSON Schema, errors that name the path and the rule, and agreement with ajv.
#include "core/testing/contract.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using velmora::testing::ContractResponse;
using velmora::testing::ContractSchema;
using velmora::testing::contractErrors;
using velmora::testing::responseContract;
using velmora::text::Language;

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMORA_FIXTURES) + "/contract/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Case {
  const char* fixture;
  const char* path;
  const char* method;
  int status;
  const char* contentType;
  const char* body;
  std::vector<std::string> errors;  // exact texts; empty: the response keeps the contract
};

const std::vector<Case>& cases() {
  static const std::vector<Case> table{
      // OpenAPI 3.0: a discriminator picks the member, allOf adds the base, nullable allows null.
      {"pets-3.0.yaml", "/pets/{id}", "GET", 200, "application/json; charset=utf-8",
       R"({"kind":"cat","id":1,"name":null,"lives":3})", {}},
      {"pets-3.0.yaml", "/pets/{id}", "GET", 200, "application/json", R"({"kind":"dog","id":1,"name":"Rex","bark":true})", {}},
      // The dog's mapping requires `bark` even though the cat's properties are there.
      {"pets-3.0.yaml", "/pets/{id}", "get", 200, "application/json", R"({"kind":"dog","id":1,"name":"Rex","lives":3})",
       {"$: Missing required property 'bark'."}},
      // exclusiveMinimum as OpenAPI 3.0 writes it (a flag beside minimum).
      {"pets-3.0.yaml", "/pets/{id}", "GET", 200, "application/json", R"({"kind":"cat","id":0,"name":"Tom","lives":3})",
       {"$.id: Expected number greater than 0"}},
      {"pets-3.0.yaml", "/pets/{id}", "GET", 200, "application/json", R"({"kind":"cat","id":1,"name":"Tom","lives":10})",
       {"$.lives: Expected number less than or equal to 9"}},
      // writeOnly properties need not come back, even when required.
      {"pets-3.0.yaml", "/pets/{id}", "GET", 200, "application/json", R"({"kind":"cat","id":2,"name":"Tom","lives":1})", {}},
      // Ranges and media type ranges: 4XX with a problem document.
      {"pets-3.0.yaml", "/pets/{id}", "GET", 404, "application/problem+json", R"({"title":"gone"})", {}},
      {"pets-3.0.yaml", "/pets/{id}", "GET", 404, "application/problem+json", R"({"detail":"gone"})",
       {"$: Missing required property 'title'."}},
      {"pets-3.0.yaml", "/pets/{id}", "GET", 404, "application/json", R"({"title":"gone"})",
       {"Media type application/json isn't described (described: application/problem+json)"}},
      {"pets-3.0.yaml", "/pets/{id}", "GET", 500, "application/json", "{}",
       {"Status 500 isn't described (described: 200, 4XX, 204)"}},
      {"pets-3.0.yaml", "/pets/{id}", "GET", 204, "", "", {}},
      {"pets-3.0.yaml", "/pets", "GET", 200, "application/json", "{}", {"GET /pets isn't described in the API description"}},
      {"pets-3.0.yaml", "/pets/{id}", "DELETE", 200, "application/json", "{}",
       {"DELETE /pets/{id} isn't described in the API description"}},
      // default, arrays, nested nullable allOf, enums; a text body is not checked against JSON.
      {"pets-3.0.yaml", "/owners", "GET", 200, "application/json",
       R"([{"name":"A","pet":null},{"name":"B","tags":["a"],"pet":{"kind":"x","id":3,"name":"P"}}])", {}},
      {"pets-3.0.yaml", "/owners", "GET", 200, "application/json", R"([{"name":"A","tags":["c"]},{"pet":{}}])",
       // Null is one way the nullable pet could have matched, so its miss is named too.
       {"$[0].tags[0]: Failed to match against any enum values.", "$[1].pet: Value type not permitted by 'type' constraint.",
        "$[1].pet: Missing required property 'id'.", "$[1].pet: Missing required property 'kind'.",
        "$[1].pet: Missing required property 'name'.", "$[1]: Missing required property 'name'."}},
      {"pets-3.0.yaml", "/owners", "GET", 200, "application/json", R"([{"name":"A"},{"name":"B"},{"name":"C"},{"name":"D"}])",
       {"$: Array should contain no more than 3 elements."}},
      // A nullable date-time takes null and a date-time, not any text.
      {"pets-3.0.yaml", "/owners", "GET", 200, "application/json",
       R"([{"name":"A","since":null},{"name":"B","since":"2026-01-01T12:00:00Z"}])", {}},
      {"pets-3.0.yaml", "/owners", "GET", 200, "application/json", R"([{"name":"A","since":"yesterday"}])",
       {"$[0].since: String should be a valid date-time"}},
      {"pets-3.0.yaml", "/owners", "GET", 200, "text/plain", "anything", {}},
      {"pets-3.0.yaml", "/owners", "GET", 200, "application/json", "{not json", {"The response isn't JSON"}},
      // OpenAPI 3.1: JSON Schema 2020-12 words (type lists, numeric exclusiveMinimum, const).
      {"pets-3.1.json", "/pets", "POST", 201, "application/json", R"({"id":1,"name":null,"kind":"pet","tags":["a","b"]})", {}},
      {"pets-3.1.json", "/pets", "POST", 201, "application/json", R"({"id":0,"name":"x","kind":"cat","tags":["a","a"],"more":1})",
       {"$.id: Expected number greater than 0", "$.kind: Failed to match expected value set by 'const' constraint.",
        "$.tags: Elements at indexes #0 and #1 violate uniqueness constraint.",
        "$: Object contains a property that could not be validated using 'properties' or 'additionalProperties' constraints: 'more'."}},
      // 2020-12 words in their draft 7 form: prefixItems with the items after them, dependentRequired,
      // and a $ref that applies beside its siblings.
      {"pets-3.1.json", "/pets/{id}/tags", "GET", 200, "application/json", R"({"name":"n","pair":["a",1]})", {}},
      {"pets-3.1.json", "/pets/{id}/tags", "GET", 200, "application/json", R"({"pair":[1,"a",3],"owner":"x"})",
       {"$: Missing required property 'name'.", "$: Missing dependency 'since'.",
        "$.pair: Array contains more items than allowed by items constraint.",
        "$.pair[0]: Value type not permitted by 'type' constraint.", "$.pair[1]: Value type not permitted by 'type' constraint.",
        "$.pair: Cannot validate item #0 or greater using 'items' constraint or 'additionalItems' constraint."}},
      // Swagger 2.0: definitions, produces, a boolean exclusiveMaximum.
      {"pets-2.0.yaml", "/pets", "GET", 200, "application/json", R"([{"id":1,"name":"Rex"},{"id":99}])", {}},
      {"pets-2.0.yaml", "/pets", "GET", 200, "application/json", R"([{"id":100,"name":"rex"},{}])",
       {"$[0].id: Expected number less than 100", "$[0].name: Failed to match regex specified by 'pattern' constraint.",
        "$[1]: Missing required property 'id'."}},
      {"pets-2.0.yaml", "/pets", "GET", 200, "text/xml", "<pets/>", {"Media type text/xml isn't described (described: application/json)"}},
  };
  return table;
}

TEST(Contract, ResponsesAgainstTheirDescriptions) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.method + " " + c.path + " " + std::to_string(c.status) + " " + c.body);
    const auto errors = contractErrors(fixture(c.fixture), c.path, c.method, {c.status, c.contentType, c.body}, Language::en);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST(Contract, GermanTextsAndUnreadableDescriptions) {
  EXPECT_EQ(contractErrors(fixture("pets-3.0.yaml"), "/pets/{id}", "GET", {500, "application/json", "{}"}, Language::de),
            std::vector<std::string>{"Status 500 ist nicht beschrieben (beschrieben: 200, 4XX, 204)"});
  EXPECT_EQ(contractErrors("[1, 2", "/a", "GET", {200, "application/json", "{}"}, Language::en),
            std::vector<std::string>{"The stored API description can't be read"});
  // A reference that leads nowhere makes the schema unusable rather than the response wrong.
  const std::string broken = R"({"openapi":"3.0.0","paths":{"/a":{"get":{"responses":{"200":{"content":{"application/json":
                               {"schema":{"$ref":"#/components/schemas/Missing"}}}}}}}}})";
  const auto errors = contractErrors(broken, "/a", "GET", {200, "application/json", "{}"}, Language::en);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("The described schema can't be used: ")) << errors[0];
}

// A description split over files: references to stored documents are read from them, their
// own references from where they stand; a file that was not stored leaves the schema unusable.
TEST(Contract, ReferencesIntoOtherStoredDocuments) {
  const std::string api = R"(openapi: 3.0.0
info: {title: Split, version: "1"}
paths:
  /pets/{id}:
    get:
      responses:
        "200":
          description: a pet
          content:
            application/json:
              schema: {$ref: "models/pet.yaml#/Pet"}
components:
  schemas:
    Id: {type: integer, minimum: 1}
)";
  const std::string pet = R"(Pet:
  type: object
  required: [id, tag]
  properties:
    id: {$ref: "../api.yaml#/components/schemas/Id"}
    tag: {$ref: "#/Tag"}
    parent: {$ref: "#/Pet"}
Tag:
  type: string
  nullable: true
  maxLength: 3
)";
  const std::vector<velmora::model::DefinitionFile> files{{"file:///split/api.yaml", api}, {"file:///split/models/pet.yaml", pet}};
  auto check = [&](const char* body, const std::vector<velmora::model::DefinitionFile>& stored) {
    return contractErrors(api, "/pets/{id}", "GET", {200, "application/json", body}, Language::en, stored, "file:///split/api.yaml");
  };
  EXPECT_EQ(check(R"({"id":1,"tag":null,"parent":{"id":2,"tag":"ab"}})", files), std::vector<std::string>{});
  EXPECT_EQ(check(R"({"id":0,"tag":"long","parent":{"tag":1}})", files),
            (std::vector<std::string>{"$.id: Expected number greater than or equal to 1",
                                      "$.parent.tag: Value type not permitted by 'type' constraint.",
                                      "$.parent: Missing required property 'id'.",
                                      "$.tag: String should be no more than 3 characters in length."}));
  const auto unstored = check("{}", {files.front()});
  ASSERT_EQ(unstored.size(), 1u);
  EXPECT_TRUE(unstored[0].starts_with("The described schema can't be used: ")) << unstored[0];
}

// ajv, given the schema the check builds, says valid and invalid for the same bodies.
TEST(ContractPeer, AjvAgreesOnEveryJsonBody) {
  const std::string peers = std::string(VELMORA_SOURCE_DIR) + "/tests/peers";
  if (!std::filesystem::exists(peers + "/node_modules/ajv/package.json"))
    GTEST_SKIP() << "ajv is not installed (scripts/bootstrap.sh installs tests/peers)";
  const auto input = std::filesystem::temp_directory_path() / ("velmora-contract-peer-" + std::to_string(::getpid()) + ".json");
  for (const Case& c : cases()) {
    auto contract = responseContract(fixture(c.fixture), c.path, c.method, c.status, c.contentType, Language::en);
    auto* schema = std::get_if<ContractSchema>(&contract.outcome);
    if (!schema) continue;
    auto instance = nlohmann::json::parse(c.body, nullptr, false);
    if (instance.is_discarded()) continue;
    SCOPED_TRACE(std::string(c.fixture) + " " + c.body);
    std::ofstream(input) << nlohmann::json{{"schema", nlohmann::json::parse(schema->text())}, {"instances", {instance}}}.dump();
    const std::string command = "node '" + peers + "/json_schema_check.mjs' < '" + input.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ASSERT_EQ(::pclose(pipe), 0) << out;
    EXPECT_EQ(out, c.errors.empty() ? "[true]" : "[false]");
  }
  std::filesystem::remove(input);
}

}  // namespace
