// OpenAPI 3.0/3.1 and Swagger 2.0 into a REST service: the conversion rules on fixtures written
// for them, detection, locations, hostile documents, and a comparison with swagger-parser.
#include "core/imports/openapi.h"

#include "core/definitions/file_loader.h"
#include "core/definitions/fixtures.h"
#include "core/model/enums.h"
#include "net/http_client.h"
#include "net/load_resource.h"
#include "support/loopback_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>

namespace velmora::imports {
namespace {

using definitions::test_support::errorOf;
using definitions::test_support::valueOf;
using model::ParamStyle;
using model::RestParam;
using text::Language;

std::string fixturePath(const std::string& name) {
  return std::string(VELMORA_FIXTURES) + "/imports/openapi/" + name;
}

// A file that can't be opened gives an empty text and no error here, so a wrong name shows up only
// where the text is used.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The location goes in along with the text because relative references are resolved against it;
// the loader then fetches the files they name.
model::RestService convertFixture(const std::string& name) {
  std::string location = definitions::normaliseAddress(fixturePath(name));
  return valueOf(convertOpenApi(readFile(fixturePath(name)), location, definitions::loadFile, Language::en));
}

// The result refers into the service, so callers keep the service in a variable of its own. A
// missing path throws, which ends the test with the path in its message.
const model::RestResource& resourceAt(const model::RestService& service, const std::string& path) {
  for (const auto& resource : service.resources)
    if (resource.path == path) return resource;
  throw std::runtime_error("no resource " + path);
}

// Gives the first method with this verb, again as a reference into the service that was passed in.
const model::RestMethod& methodOf(const model::RestResource& resource, model::HttpMethod method) {
  for (const auto& candidate : resource.methods)
    if (candidate.method == method) return candidate;
  throw std::runtime_error("no method");
}

// Turns a parameter list into one text, so a single comparison covers names, values, styles, the
// disabled flag and the order. A disabled query parameter without a value reads "limit=(query,off)
// ". Each entry ends with a space, and so do the expected texts.
std::string describeParams(const std::vector<RestParam>& params) {
  std::string out;
  for (const auto& p : params)
    out += p.name + "=" + p.value + "(" + std::string(model::toText(p.style)) + (p.disabled ? ",off" : "") + ") ";
  return out;
}

TEST(OpenApi30, ConvertsResourcesMethodsAndParametersInTheirOrder) {
  auto service = convertFixture("shop-3.0.yaml");
  EXPECT_EQ(service.name, "Shop API");
  EXPECT_EQ(service.description, "Orders and their items.");
  EXPECT_EQ(service.endpoints, (std::vector<std::string>{"https://eu.shop.example/v1", "http://{unknown}.example"}));
  std::vector<std::string> paths;
  for (const auto& resource : service.resources) paths.push_back(resource.path);
  // "/empty" has no operation and is dropped.
  EXPECT_EQ(paths, (std::vector<std::string>{"/orders/{orderId}/items/{itemId}", "/orders", "/reports", "/nodes"}));

  const auto& items = resourceAt(service, "/orders/{orderId}/items/{itemId}");
  EXPECT_EQ(items.name, items.path);
  EXPECT_EQ(describeParams(items.params), "orderId=A-17(template) itemId=(template) ");
  ASSERT_EQ(items.methods.size(), 2u);
  EXPECT_EQ(items.methods[0].method, model::HttpMethod::GET);  // fixed order, not the file's
  EXPECT_EQ(items.methods[1].method, model::HttpMethod::DELETE);

  const auto& get = items.methods[0];
  EXPECT_EQ(get.name, "getItem");
  EXPECT_EQ(get.description, "Read one item\n\nBy the order's and the item's number.");
  // The operation's X-Tenant overrides the path's; the cookie is skipped; optional query/header off.
  EXPECT_EQ(describeParams(get.params), "limit=(query,off) X-Tenant=south(header) verbose=false(query) ");
  ASSERT_EQ(get.requests.size(), 1u);
  const auto& request = get.requests[0];
  EXPECT_EQ(request.name, "Request 1");
  EXPECT_EQ(request.endpoint, "https://eu.shop.example/v1");
  EXPECT_EQ(describeParams(request.params),
            "orderId=A-17(template) itemId=(template) limit=(query,off) X-Tenant=south(header) verbose=false(query) ");
  EXPECT_EQ(request.mediaType, "");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.timeoutMs, 60000);

  const auto& remove = items.methods[1];
  EXPECT_EQ(remove.name, "Remove item");
  EXPECT_EQ(remove.description, "") << "the summary is its name already";
  EXPECT_EQ(describeParams(remove.params), "X-Tenant=north(header,off) limit=(query,off) ");
  EXPECT_EQ(remove.requests[0].mediaType, "");
}

TEST(OpenApi30, BuildsBodiesFromExamplesAndSchemasAcrossFiles) {
  auto service = convertFixture("shop-3.0.yaml");
  const auto& orders = resourceAt(service, "/orders");
  ASSERT_EQ(orders.methods.size(), 3u);
  const auto& create = methodOf(orders, model::HttpMethod::POST).requests[0];
  EXPECT_EQ(create.mediaType, "application/json");  // json wins over the xml listed first
  // The whole text is compared, so the order of the keys and the indentation by two spaces are
  // part of the rule, not only the values.
  EXPECT_EQ(create.body,
            "{\n"
            "  \"id\": \"00000000-0000-0000-0000-000000000000\",\n"
            "  \"placed\": \"2026-01-01T12:00:00Z\",\n"
            "  \"email\": \"user@example.com\",\n"
            "  \"total\": 0.5,\n"
            "  \"count\": 0,\n"
            "  \"express\": true,\n"
            "  \"status\": \"open\",\n"
            "  \"address\": {\n"
            "    \"street\": \"string\",\n"
            "    \"city\": \"Bremen\",\n"
            "    \"country\": \"DE\"\n"
            "  },\n"
            "  \"lines\": [\n"
            "    {\n"
            "      \"sku\": \"string\",\n"
            "      \"quantity\": 1\n"
            "    }\n"
            "  ]\n"
            "}");
  const auto& replace = methodOf(orders, model::HttpMethod::PUT).requests[0];
  EXPECT_EQ(replace.mediaType, "text/plain");
  EXPECT_EQ(replace.body, "plain text body");  // a text example without json stays as it is
  const auto& patch = methodOf(orders, model::HttpMethod::PATCH);
  // The verb serves as the name of this method.
  EXPECT_EQ(patch.name, "PATCH");
  EXPECT_EQ(patch.requests[0].mediaType, "application/json");
  // The media type is kept even when no sample body comes out.
  EXPECT_EQ(patch.requests[0].body, "");

  const auto& reports = resourceAt(service, "/reports");
  // A value that is a list is written as JSON text into the one value field.
  EXPECT_EQ(describeParams(methodOf(reports, model::HttpMethod::GET).params),
            "from=2026-03-01(query,off) tags=[\"a\",\"b\"](query,off) ");
  const auto& report = methodOf(reports, model::HttpMethod::POST).requests[0];
  EXPECT_EQ(report.body, "{\n  \"kind\": \"monthly\",\n  \"months\": 3\n}");

  // A schema that contains itself: the repeated reference yields nothing, so the sample ends.
  const auto& nodes = resourceAt(service, "/nodes");
  EXPECT_EQ(methodOf(nodes, model::HttpMethod::HEAD).requests[0].mediaType, "");
  // The list itself is kept and only its repeated item is missing, so the sample is still valid
  // JSON.
  EXPECT_EQ(methodOf(nodes, model::HttpMethod::OPTIONS).requests[0].body,
            "{\n  \"name\": \"string\",\n  \"children\": []\n}");
}

TEST(OpenApi31, ResolvesRelativeServersAndReferencesToOtherFiles) {
  auto service = convertFixture("catalog-3.1.json");
  EXPECT_EQ(service.name, "REST service");
  // Under a file location a relative server stays the bare path.
  EXPECT_EQ(service.endpoints, (std::vector<std::string>{"/api/v2"}));
  const auto& product = resourceAt(service, "/products/{sku}");
  // Declared on the operations only: the resource lists it empty, the requests with its example.
  EXPECT_EQ(describeParams(product.params), "sku=(template) ");
  const auto& get = methodOf(product, model::HttpMethod::GET);
  EXPECT_EQ(describeParams(get.params), "fields=(query,off) ");
  EXPECT_EQ(describeParams(get.requests[0].params), "sku=SKU-1(template) fields=(query,off) ");
  const auto& put = methodOf(product, model::HttpMethod::PUT).requests[0];
  // The type is stored in full and not shortened to application/json, while the sample is JSON all
  // the same.
  EXPECT_EQ(put.mediaType, "application/merge-patch+json");
  EXPECT_EQ(put.body, "{\n  \"sku\": \"string\",\n  \"weight\": 0\n}");
  const auto& search = methodOf(resourceAt(service, "/search"), model::HttpMethod::GET);
  EXPECT_EQ(search.name, "Search");
  // Without ",off" a parameter is sent even though its value is empty; q is such a one, while the
  // optional page is switched off in spite of its value.
  EXPECT_EQ(describeParams(search.params), "q=(query) page=1(query,off) ");
}

TEST(Swagger20, TakesHostBasePathConsumesAndBodyParameters) {
  auto service = convertFixture("legacy-2.0.yaml");
  EXPECT_EQ(service.name, "Legacy Store");
  // Scheme, host with port and base path are joined into a single endpoint.
  EXPECT_EQ(service.endpoints, (std::vector<std::string>{"http://legacy.example:8443/store"}));
  const auto& pet = resourceAt(service, "/pets/{petId}");
  EXPECT_EQ(describeParams(pet.params), "petId=7(template) ");
  const auto& get = methodOf(pet, model::HttpMethod::GET);
  EXPECT_EQ(describeParams(get.params), "expand=owner(query,off) ");  // formData skipped
  const auto& update = methodOf(pet, model::HttpMethod::POST).requests[0];
  EXPECT_EQ(update.mediaType, "application/xml");  // the operation's consumes, no json among them
  // The sample is written as JSON even though the media type above is XML.
  EXPECT_EQ(update.body, "{\n  \"name\": \"string\",\n  \"tags\": [\n    \"string\"\n  ],\n  \"owner\": {}\n}");
  const auto& add = methodOf(resourceAt(service, "/pets"), model::HttpMethod::PUT).requests[0];
  EXPECT_EQ(add.mediaType, "application/json; charset=utf-8");  // the document's first json entry
  EXPECT_EQ(add.body, "{\n  \"name\": \"Rex\"\n}");
  const auto& list = methodOf(resourceAt(service, "/pets"), model::HttpMethod::GET);
  EXPECT_EQ(describeParams(list.params), "X-Rate=(header) ");
  EXPECT_EQ(list.requests[0].endpoint, "http://legacy.example:8443/store");
}

TEST(OpenApi, DanglingAndCyclicReferencesNeverFailTheConversion) {
  auto service = convertFixture("broken-refs.json");
  const auto& broken = methodOf(resourceAt(service, "/broken"), model::HttpMethod::GET);
  // Parameters whose reference leads nowhere are left out, and the list is printed if one slips
  // through.
  EXPECT_TRUE(broken.params.empty()) << describeParams(broken.params);
  EXPECT_EQ(broken.requests[0].mediaType, "application/json");
  // The media type survives a schema that can't be resolved; only the body stays empty.
  EXPECT_EQ(broken.requests[0].body, "");
  EXPECT_EQ(service.resources.size(), 1u);  // the path item that refers to itself has no operation
}

TEST(OpenApi, EndpointsFollowServersHostAndTheDocumentsAddress) {
  struct Case {
    std::string name;
    std::string document;
    std::string location;
    std::vector<std::string> endpoints;
  };
  // Each document needs at least one operation, because a description without one is refused and
  // would have no endpoints to compare.
  const std::string ops = R"("paths": {"/a": {"get": {}}})";
  // A server "/v1/" starts at the host's root, while "v2" starts at the document's folder and
  // becomes /specs/v2. A slash at the end is removed before duplicates are dropped, so the two
  // a.example entries become one, and an entry without a url is skipped. Without servers, a
  // document loaded over HTTP gives its own host and one from a file gives none. A Swagger host
  // without a scheme gets https.
  const std::vector<Case> cases{
      {"relative server under http", R"({"openapi": "3.0.0", "servers": [{"url": "/v1/"}], )" + ops + "}",
       "http://127.0.0.1:9/specs/api.json", {"http://127.0.0.1:9/v1"}},
      {"relative server without a folder", R"({"openapi": "3.0.0", "servers": [{"url": "v2"}], )" + ops + "}",
       "https://h.example/specs/api.json", {"https://h.example/specs/v2"}},
      {"no servers under http", R"({"openapi": "3.0.0", )" + ops + "}", "https://h.example/specs/api.json",
       {"https://h.example"}},
      {"no servers from a file", R"({"openapi": "3.0.0", )" + ops + "}", "file:///tmp/api.json", {}},
      {"duplicates removed", R"({"openapi": "3.0.0", "servers": [{"url": "https://a.example/"}, {"url": "https://a.example"}, {"x": 1}], )" + ops + "}",
       "file:///tmp/api.json", {"https://a.example"}},
      {"swagger host only", R"({"swagger": "2.0", "host": "api.example", )" + ops + "}", "file:///tmp/s.json",
       {"https://api.example"}},
      {"swagger basePath under http", R"({"swagger": 2, "basePath": "/base/", )" + ops + "}",
       "http://127.0.0.1:9/x/s.json", {"http://127.0.0.1:9/base"}},
      {"variable default as number", R"({"openapi": "3.1.0", "servers": [{"url": "http://h:{port}", "variables": {"port": {"default": 8080}}}], )" + ops + "}",
       "file:///tmp/api.json", {"http://h:8080"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = valueOf(convertOpenApi(c.document, c.location, definitions::loadFile, Language::en));
    EXPECT_EQ(service.endpoints, c.endpoints);
  }
}

TEST(OpenApi, DetectsDescriptionsByTheirVersionField) {
  struct Case {
    std::string text;
    bool openApi;
  };
  // The value counts as well as the key. YAML reads 3.0.0 as text because of its two dots, but 3
  // as a number, which is refused for openapi. For swagger both the number 2 and the text '2.0'
  // are accepted. The key has to be at the top level, so the list is refused.
  const std::vector<Case> cases{
      {"openapi: 3.0.0\npaths: {}\n", true},
      {"  \n{\"openapi\": \"3.1.0\"}", true},
      {"swagger: '2.0'\n", true},
      {"swagger: 2\n", true},
      {"swagger: 2.0\n", true},
      {"swagger: '1.2'\n", false},
      {"openapi: 3\n", false},  // a number, not a text
      {"<?xml version=\"1.0\"?><openapi/>", false},
      {"- openapi: 3.0.0\n", false},
      {"{\"openapi\": \"3.0.0\"", false},  // broken JSON is not YAML either: a flow mapping left open
      {"key: [unclosed\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isOpenApi(c.text), c.openApi) << c.text;
}

TEST(OpenApi, RefusesYamlAliasBombsAndDeepNesting) {
  // Each level names the one before it twice, so 60 levels make 120 aliases. The first line alone
  // would pass as OpenAPI, so a false below comes from the refusal.
  std::string bomb = "openapi: 3.0.0\na0: &a0 [x, x]\n";
  for (int i = 1; i <= 60; ++i)
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
            std::to_string(i - 1) + "]\n";
  EXPECT_FALSE(isOpenApi(bomb));  // more than 100 aliases
  // Here the alias count stays under the limit: 48 levels with two each. The size still doubles
  // with each level, from 2 values in a0 to 2 times 2^48, so counting aliases is not enough and
  // the expanded size must be bounded as well.
  std::string doubling = "openapi: 3.0.0\na0: &a0 [x, x]\n";
  for (int i = 1; i <= 48; ++i)
    doubling += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
                std::to_string(i - 1) + "]\n";
  EXPECT_FALSE(isOpenApi(doubling));  // 96 aliases, but 2^49 values
  // Ordinary sharing must keep working: one anchor used for two paths gives two separate
  // resources.
  std::string few = "openapi: 3.0.0\nx: &x {get: {}}\npaths:\n  /a: *x\n  /b: *x\n";
  auto service = valueOf(convertOpenApi(few, "file:///tmp/a.yaml", definitions::loadFile, Language::en));
  EXPECT_EQ(service.resources.size(), 2u);
  // The brackets are all closed and the text is well-formed JSON, so its depth is the only reason
  // to refuse it. A parser that calls itself for each level could run out of stack here.
  std::string deep = "{\"openapi\": \"3.0.0\", \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(isOpenApi(deep));
}

TEST(OpenApi, ADocumentWithoutOperationsFails) {
  for (std::string text : {"openapi: 3.0.0\n", "openapi: 3.0.0\npaths:\n  /a: {}\n  /b: {parameters: []}\n",
                           "swagger: '2.0'\npaths: [1, 2]\n",
                           "{\"openapi\": \"3.0.0\", \"$ref\": \"#/nowhere\"}"}) {  // a root that resolves to nothing
    auto outcome = convertOpenApi(text, "file:///tmp/a.yaml", definitions::loadFile, Language::de);
    EXPECT_EQ(errorOf(outcome, Language::de), "Die OpenAPI-Datei enthält keine Pfade mit Operationen.") << text;
  }
}

TEST(ImportLocation, CleansPastedLocations) {
  struct Case {
    std::string pasted;
    std::string clean;
  };
  // Quotes and angle brackets are taken off in layers, as the fourth row shows with three
  // different pairs around one address. The third row uses quotation marks outside ASCII, which
  // take several bytes each. A plain file path is returned unchanged.
  const std::vector<Case> cases{
      {"  \"https://h.example/a?wsdl\" ", "https://h.example/a?wsdl"},
      {"<https://h.example/a>", "https://h.example/a"},
      {"\xE2\x80\x9Ehttps://h.example/a\xE2\x80\x9C", "https://h.example/a"},
      {"'\"<https://h.example/a>\"'", "https://h.example/a"},
      {"/tmp/api.yaml", "/tmp/api.yaml"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanLocation(c.pasted), c.clean);
}

TEST(ImportLocation, TellsOpenApiFromWsdlAndReportsFailures) {
  auto openapi = valueOf(importLocation("\"" + fixturePath("legacy-2.0.yaml") + "\"", definitions::loadFile, Language::en));
  ASSERT_TRUE(std::holds_alternative<ImportedRest>(openapi));
  EXPECT_EQ(std::get<ImportedRest>(openapi).service.name, "Legacy Store");
  EXPECT_TRUE(std::get<ImportedRest>(openapi).report.empty());
  // The description stays with the service, for contract checks offline.
  const auto& rest = std::get<ImportedRest>(openapi);
  EXPECT_EQ(rest.service.definitionUrl, "file://" + fixturePath("legacy-2.0.yaml"));
  ASSERT_EQ(rest.definitions.size(), 1u);
  EXPECT_EQ(rest.definitions[0].url, rest.service.definitionUrl);
  EXPECT_NE(rest.definitions[0].content.find("Legacy Store"), std::string::npos);

  std::string wsdl = std::string(VELMORA_FIXTURES) + "/wsdl/legacy-encoded.wsdl";
  auto soap = valueOf(importLocation(wsdl, definitions::loadFile, Language::en));
  ASSERT_TRUE(std::holds_alternative<definitions::ImportedWsdl>(soap));
  const auto& imported = std::get<definitions::ImportedWsdl>(soap);
  EXPECT_EQ(imported.interfaces.size(), 1u);
  EXPECT_EQ(imported.definitions.size(), 4u);  // with the standard schemas, stored for offline use

  auto missing = importLocation("/nonexistent/api.yaml", definitions::loadFile, Language::en);
  EXPECT_NE(errorOf(missing).find("/nonexistent/api.yaml"), std::string::npos) << errorOf(missing);  // the loader's text
  definitions::Loader text = [](const std::string&) -> definitions::LoadResult { return std::string("{ not json: ["); };
  EXPECT_EQ(errorOf(importLocation("/tmp/x.json", text, Language::en)).rfind("file:///tmp/x.json isn't valid XML", 0), 0u);
}

// A schema or parameters file is no description: said so in both languages, not "isn't valid XML".
TEST(ImportLocation, FragmentsAreRefusedAsHoldingNoDescription) {
  for (const char* fragment : {"type: object\nproperties:\n  a: {type: string}\n", R"({"$schema": "x", "type": "object"})",
                               "- name: limit\n  in: query\n"}) {
    definitions::Loader text = [fragment](const std::string&) -> definitions::LoadResult { return std::string(fragment); };
    EXPECT_EQ(errorOf(importLocation("/tmp/part.yaml", text, Language::en)).rfind("The file holds no OpenAPI or Swagger document", 0), 0u)
        << fragment;
    EXPECT_EQ(errorOf(importLocation("/tmp/part.yaml", text, Language::de), Language::de).rfind("Die Datei enthält kein OpenAPI- oder Swagger-Dokument", 0), 0u)
        << fragment;
  }
}

// A description refused by a bound says which bound, not "isn't valid XML".
TEST(ImportLocation, DeepOrAliasBombDescriptionsNameTheBound) {
  std::string bomb = "openapi: 3.0.0\na0: &a0 [x, x]\n";
  for (int i = 1; i <= 48; ++i)
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" + std::to_string(i - 1) + "]\n";
  const struct {
    std::string text, en, de;
  } cases[] = {
      {"{\"openapi\": \"3.0.0\", \"x\": " + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "The description is nested deeper than 256 levels.", "Die Beschreibung ist tiefer als 256 Ebenen verschachtelt."},
      {"openapi: 3.0.0\nx: " + std::string(300, '[') + std::string(300, ']') + "\n",
       "The description is nested deeper than 256 levels.", "Die Beschreibung ist tiefer als 256 Ebenen verschachtelt."},
      {bomb, "The description's YAML aliases expand too far (at most 100 aliases",
       "Die YAML-Aliase der Beschreibung reichen zu weit (höchstens 100 Aliase"},
  };
  for (const auto& c : cases) {
    definitions::Loader text = [&c](const std::string&) -> definitions::LoadResult { return c.text; };
    EXPECT_EQ(errorOf(importLocation("/tmp/api.yaml", text, Language::en)).rfind(c.en, 0), 0u) << c.text.substr(0, 30);
    EXPECT_EQ(errorOf(importLocation("/tmp/api.yaml", text, Language::de), Language::de).rfind(c.de, 0), 0u);
  }
}

// A referenced file that cannot be read leaves its part empty and is named in the report, once.
TEST(ImportLocation, UnreadableReferencesAreReported) {
  const std::string document = R"({"openapi": "3.0.0", "paths": {"/a": {"post": {"requestBody": {"content": {"application/json":
      {"schema": {"$ref": "models/missing.yaml#/Pet"}}}}}, "get": {"parameters": [{"$ref": "models/missing.yaml#/Limit"}]}}}})";
  definitions::Loader loader = [&](const std::string& url) -> definitions::LoadResult {
    if (url == "file:///specs/api.json") return document;
    return definitions::LoadFailure{"not found: " + url};
  };
  auto imported = valueOf(importLocation("/specs/api.json", loader, Language::en));
  const auto& rest = std::get<ImportedRest>(imported);
  EXPECT_EQ(rest.service.resources.size(), 1u);
  EXPECT_EQ(rest.report, (std::vector<std::string>{"Reference not readable, left empty: file:///specs/models/missing.yaml"}));
}

// A real server: the description and the file it refers to come over HTTP, and a relative
// server address lands on the document's host.
TEST(ImportLocation, LoadsDescriptionsAndTheirReferencedFilesOverHttp) {
  test_support::LoopbackServer server([](const test_support::ServedRequest& request) {
    if (request.target == "/specs/api.yaml")
      return test_support::ServedResponse{200, "", {}, readFile(fixturePath("shop-3.0.yaml"))};
    if (request.target == "/specs/common.yaml")
      return test_support::ServedResponse{200, "", {}, readFile(fixturePath("common.yaml"))};
    if (request.target == "/specs/relative.json")
      return test_support::ServedResponse{200, "", {}, R"({"openapi": "3.0.0", "servers": [{"url": "/v3"}], "paths": {"/a": {"get": {}}}})"};
    return test_support::ServedResponse{404, "", {}, "no"};
  });
  net::HttpClient client;
  definitions::Loader loader = [&client](const std::string& url) -> definitions::LoadResult {
    std::promise<net::LoadOutcome> answer;
    net::loadResource(client, url, [&answer](net::LoadOutcome outcome) { answer.set_value(std::move(outcome)); });
    auto outcome = answer.get_future().get();
    if (auto* failure = std::get_if<net::Failure>(&outcome)) return definitions::LoadFailure{failure->text};
    return std::get<std::string>(outcome);
  };
  auto shop = valueOf(importLocation(server.url("/specs/api.yaml"), loader, Language::en));
  const auto& service = std::get<ImportedRest>(shop).service;
  const auto& create = methodOf(resourceAt(service, "/orders"), model::HttpMethod::POST).requests[0];
  EXPECT_NE(create.body.find("\"city\": \"Bremen\""), std::string::npos) << create.body;
  // The referenced document is kept beside the description, once.
  std::vector<std::string> stored;
  for (const auto& file : std::get<ImportedRest>(shop).definitions) stored.push_back(file.url);
  EXPECT_EQ(stored, (std::vector<std::string>{server.url("/specs/api.yaml"), server.url("/specs/common.yaml")}));

  auto relative = valueOf(importLocation(server.url("/specs/relative.json"), loader, Language::en));
  EXPECT_EQ(std::get<ImportedRest>(relative).service.endpoints, (std::vector<std::string>{server.url("/v3")}));

  auto missing = importLocation(server.url("/specs/none.yaml"), loader, Language::en);
  EXPECT_NE(errorOf(missing).find("HTTP 404"), std::string::npos) << errorOf(missing);
}

// ------------------------------------------------------------------ peer: swagger-parser

struct PeerOperation {
  // Both sides of the comparison are brought into this form: the swagger-parser summary and our
  // own conversion.
  std::string path;
  std::string method;
  std::vector<std::pair<std::string, std::string>> params;  // name, location
};

// Runs a Node script on the file and reads its summary as JSON. No value means that the run
// failed, which the caller can tell from a summary without operations; the script's own error
// output is discarded.
std::optional<std::vector<PeerOperation>> peerSummary(const std::string& file) {
  std::string peers = std::string(VELMORA_SOURCE_DIR) + "/tests/peers";
  std::string command = "node '" + peers + "/openapi_summary.mjs' '" + file + "' 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose waits for the command and gives its exit status, so output from a run that failed
  // halfway is not used.
  if (::pclose(pipe) != 0) return std::nullopt;
  // With exceptions switched off, text that isn't JSON gives a discarded value, which is tested
  // next.
  auto json = nlohmann::json::parse(out, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  std::vector<PeerOperation> operations;
  for (const auto& entry : json) {
    PeerOperation operation{entry["path"], entry["method"], {}};
    for (const auto& p : entry["params"]) operation.params.emplace_back(p["name"], p["in"]);
    operations.push_back(std::move(operation));
  }
  return operations;
}

// The model calls parameters in the path "template" and OpenAPI calls them "path"; the other
// styles go by their own text.
std::string locationOf(ParamStyle style) {
  return style == ParamStyle::templated ? "path" : std::string(model::toText(style));
}

TEST(OpenApiPeer, OperationsAndParametersAgreeWithSwaggerParser) {
  // Looks for the installed package first, so a checkout without it skips the test. Once it is
  // installed, a run that fails counts as a failure.
  if (!std::ifstream(std::string(VELMORA_SOURCE_DIR) + "/tests/peers/node_modules/@apidevtools/swagger-parser/package.json"))
    GTEST_SKIP() << "swagger-parser is not installed (scripts/bootstrap.sh installs tests/peers)";
  for (std::string name : {"shop-3.0.yaml", "catalog-3.1.json", "legacy-2.0.yaml"}) {
    SCOPED_TRACE(name);
    auto peer = peerSummary(fixturePath(name));
    ASSERT_TRUE(peer) << "swagger-parser failed";
    auto service = convertFixture(name);
    std::vector<PeerOperation> ours;
    for (const auto& resource : service.resources)
      for (const auto& method : resource.methods) {
        PeerOperation operation{resource.path, std::string(model::toText(method.method)), {}};
        // Takes the parameters from the request and not from the method, because only the
        // request's list includes the template parameters of the resource.
        for (const auto& p : method.requests.at(0).params) operation.params.emplace_back(p.name, locationOf(p.style));
        ours.push_back(std::move(operation));
      }
    // Must stop the test on a difference, since the loop uses one index for both lists. Operations
    // are compared by position, so both sides have to list them in the same order.
    ASSERT_EQ(ours.size(), peer->size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
      SCOPED_TRACE(ours[i].path + " " + ours[i].method);
      EXPECT_EQ(ours[i].path, (*peer)[i].path);
      EXPECT_EQ(ours[i].method, (*peer)[i].method);
      auto peerParams = (*peer)[i].params;
      // Each parameter of the peer must be among ours with the same name and location; their order
      // is not compared.
      for (const auto& p : peerParams)
        EXPECT_NE(std::find(ours[i].params.begin(), ours[i].params.end(), p), ours[i].params.end()) << p.first;
      // Ours may add template parameters the path text names without declaring them.
      for (const auto& p : ours[i].params)
        if (std::find(peerParams.begin(), peerParams.end(), p) == peerParams.end()) {
          // An extra parameter is accepted only if it is a path parameter and its name stands in
          // braces in the path, such as {itemId}.
          EXPECT_EQ(p.second, "path") << p.first;
          EXPECT_NE(ours[i].path.find("{" + p.first + "}"), std::string::npos) << p.first;
        }
    }
  }
}

}  // namespace
}  // namespace velmora::imports

namespace velmora::imports {
namespace {

TEST(AddToProject, AppendsAndGivesEveryNewRequestTheAuthentication) {
  model::Project project;
  // An entry that was there before the import; it must still be there afterwards and is counted
  // below.
  project.definitions["file:///x.wsdl"] = {{"file:///x.wsdl", "old"}};
  std::string wsdl = std::string(VELMORA_FIXTURES) + "/wsdl/legacy-encoded.wsdl";
  model::AuthSettings auth;
  auth.type = model::AuthType::basic;
  auth.username = "${#Project#user}";  // stored unexpanded
  addToProject(project, valueOf(importLocation(wsdl, definitions::loadFile, Language::en)), auth);
  // Imports the same file again without authentication, to show that the setting reaches only the
  // requests added by its own call.
  addToProject(project, valueOf(importLocation(wsdl, definitions::loadFile, Language::en)), std::nullopt);
  ASSERT_EQ(project.interfaces.size(), 2u);  // a second import adds again
  EXPECT_EQ(project.interfaces[0].operations[0].requests[0].auth, auth);
  // The second copy has no authentication at all, and the first has kept the one it was given.
  EXPECT_FALSE(project.interfaces[1].operations[0].requests[0].auth);
  // Definitions are stored by address, so importing the same file twice adds one entry beside the
  // old one, while its interface is there twice.
  EXPECT_EQ(project.definitions.size(), 2u);
  // The key is the normalised address, not the path as it was passed in.
  EXPECT_EQ(project.definitions.at(definitions::normaliseAddress(wsdl)).size(), 4u);

  // A REST service goes through the same call, and its requests get the authentication in the same
  // way as SOAP ones.
  addToProject(project, valueOf(importLocation(fixturePath("legacy-2.0.yaml"), definitions::loadFile, Language::en)), auth);
  ASSERT_EQ(project.restServices.size(), 1u);
  for (const auto& resource : project.restServices[0].resources)
    for (const auto& method : resource.methods) EXPECT_EQ(method.requests.at(0).auth, auth);
}

}  // namespace
}  // namespace velmora::imports
