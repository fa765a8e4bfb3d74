// Postman collections and environments and HAR recordings into project records: the parts of
// each format that the peer run does not reach (v2.0 forms, other schemes, files, secrets,
// recordings as mocks), the variable conversion, and adding the result to a project.
#include "core/imports/exchange.h"

#include "core/definitions/fixtures.h"
#include "core/model/enums.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace velmora::imports {
namespace {

using definitions::test_support::errorOf;
using definitions::test_support::valueOf;
using text::Language;

ExchangeImport convert(const std::string& text, ExchangeOptions options = {}, Language language = Language::en) {
  return valueOf(convertExchange(text, options, language));
}

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VELMORA_FIXTURES) + "/imports/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(PostmanVariables, PlaceholdersAndDynamicVariables) {
  struct Case {
    std::string given, expected;
  };
  const Case cases[] = {
      {"{{host}}/a", "${#Project#host}/a"},
      {"x-{{a}}-{{b}}", "x-${#Project#a}-${#Project#b}"},
      {"{{$guid}}", "${=UUID.randomUUID()}"},
      {"{{$randomUUID}}", "${=UUID.randomUUID()}"},
      {"{{$timestamp}}", "${=Math.floor(System.currentTimeMillis() / 1000)}"},
      {"{{$randomInt}}", "${=new Random().nextInt(1001)}"},
      {"{{$randomFirstName}}", "{{$randomFirstName}}"},
      {"{{unclosed", "{{unclosed"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> unknown;
    EXPECT_EQ(convertVariables(c.given, unknown), c.expected) << c.given;
  }
  std::vector<std::string> unknown;
  convertVariables("{{$randomFirstName}} {{$randomFirstName}} {{$randomCity}}", unknown);
  EXPECT_EQ(unknown, (std::vector<std::string>{"$randomFirstName", "$randomCity"}));
}

TEST(PostmanCollection, VersionTwoZeroFormsSchemesAndWhatIsListed) {
  const std::string text = R"({
    "info": {"name": " Legacy ", "schema": "https://schema.getpostman.com/json/collection/v2.0.0/collection.json"},
    "item": [
      {"name": "Digest", "request": {"method": "get", "url": "example.test:8080/a/b?q=%20x",
        "header": "Accept: text/plain\nX-One: 1",
        "auth": {"type": "digest", "digest": {"username": "u", "password": "p", "realm": "r"}}}},
      {"name": "Ntlm", "request": {"method": "POST", "url": "https://example.test/n",
        "auth": {"type": "ntlm", "ntlm": {"username": "u", "password": "p", "domain": "CORP", "workstation": "W1"}},
        "body": {"mode": "formdata", "formdata": [{"key": "a", "value": "1 2", "type": "text"},
                                                  {"key": "f", "src": "/home/u/photo.png", "type": "file"}]}}},
      {"name": "Oauth", "request": {"method": "PUT", "url": "https://example.test/o",
        "auth": {"type": "oauth2", "oauth2": {}}, "body": {"mode": "file", "file": {"src": "/tmp/blob.bin"}}},
        "response": [{"name": "ok"}]},
      {"name": "Oauth 2", "request": {"method": "PUT", "url": "https://example.test/o", "auth": {"type": "oauth2"},
        "header": [{"key": "X-Who", "value": "{{$randomFirstName}}"}]}},
      {"name": "Get with body", "request": {"url": "https://example.test/g", "body": {"mode": "raw", "raw": "{}"}}}
    ]})";
  auto imported = convert(text);
  EXPECT_EQ(imported.name, "Legacy");
  ASSERT_EQ(imported.part.restServices.size(), 1u);
  const auto& service = imported.part.restServices[0];
  EXPECT_EQ(service.endpoints, (std::vector<std::string>{"http://example.test:8080", "https://example.test"}));
  const auto& digest = service.resources.at(0).methods.at(0).requests.at(0);
  EXPECT_EQ(service.resources[0].path, "/a/b");
  EXPECT_EQ(service.resources[0].methods[0].method, model::HttpMethod::GET);
  ASSERT_TRUE(digest.auth);
  EXPECT_EQ(digest.auth->type, model::AuthType::digest);
  EXPECT_EQ(digest.auth->username, "u");
  EXPECT_EQ(digest.auth->password, "p");
  ASSERT_EQ(digest.params.size(), 1u);
  EXPECT_EQ(digest.params[0].value, " x") << "query values are decoded; sending encodes them again";
  ASSERT_EQ(digest.headers.size(), 2u);
  EXPECT_EQ(digest.headers[1].name, "X-One");

  const auto& ntlm = service.resources.at(1).methods.at(0).requests.at(0);
  ASSERT_TRUE(ntlm.auth);
  EXPECT_EQ(ntlm.auth->type, model::AuthType::ntlm);
  EXPECT_EQ(ntlm.auth->domain, "CORP");
  EXPECT_EQ(ntlm.auth->workstation, "W1");
  EXPECT_EQ(ntlm.body, "a=1%202");
  EXPECT_EQ(ntlm.mediaType, "application/x-www-form-urlencoded");

  const auto& oauth = service.resources.at(2).methods.at(0).requests;
  ASSERT_EQ(oauth.size(), 2u);
  EXPECT_FALSE(oauth[0].auth) << "an unsupported scheme leaves the project's default";
  EXPECT_TRUE(oauth[0].body.empty());

  EXPECT_TRUE(has(imported.skipped, "Authentication “oauth2” on 2 requests (not supported)"));
  EXPECT_TRUE(has(imported.skipped, "File references (not imported): /home/u/photo.png, /tmp/blob.bin"));
  EXPECT_TRUE(has(imported.skipped, "1 example response"));
  EXPECT_TRUE(has(imported.skipped, "Form-data bodies of 1 request"));
  EXPECT_TRUE(has(imported.skipped, "$randomFirstName"));
  EXPECT_TRUE(has(imported.skipped, "Bodies of 1 request with GET, HEAD or OPTIONS"));
  EXPECT_TRUE(has(imported.imported, "Authentication on 2 requests"));
}

TEST(PostmanCollection, FolderAuthIsInheritedUntilAFolderOrRequestSetsItsOwn) {
  const std::string text = R"({
    "info": {"name": "C", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "auth": {"type": "basic", "basic": [{"key": "username", "value": "{{user}}"}, {"key": "password", "value": "pw"}]},
    "item": [
      {"name": "A", "auth": {"type": "bearer", "bearer": [{"key": "token", "value": "t"}]}, "item": [
        {"name": "B", "item": [{"name": "deep", "request": {"url": "https://h/deep"}}]},
        {"name": "own", "request": {"url": "https://h/own", "auth": {"type": "noauth"}}}]},
      {"name": "top", "request": {"url": "https://h/top"}}
    ]})";
  auto imported = convert(text, {.asTests = true});
  std::map<std::string, model::AuthSettings> auth;
  for (const auto& service : imported.part.restServices)
    for (const auto& resource : service.resources)
      for (const auto& method : resource.methods)
        for (const auto& request : method.requests) auth[request.name] = request.auth.value();
  EXPECT_EQ(auth["deep"].type, model::AuthType::bearer);
  EXPECT_EQ(auth["own"].type, model::AuthType::none);
  EXPECT_EQ(auth["top"].type, model::AuthType::basic);
  EXPECT_EQ(auth["top"].username, "${#Project#user}");
  std::vector<std::string> services, cases;
  for (const auto& service : imported.part.restServices) services.push_back(service.name);
  for (const auto& testCase : imported.part.testSuites.at(0).testCases) cases.push_back(testCase.name);
  EXPECT_EQ(services, (std::vector<std::string>{"C / A / B", "C / A", "C"}));
  EXPECT_EQ(cases, (std::vector<std::string>{"A / B", "A", "C"}));
}

// Scripts of the collection, the folder and the request become steps around the request, each its
// own, outer ones first, as they are (the sandbox's `pm` runs them).
TEST(PostmanCollection, ScriptsBecomeStepsAroundTheirRequest) {
  const std::string text = R"({
    "info": {"name": "S", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "event": [{"listen": "test", "script": {"exec": ["// collection"]}}],
    "item": [{"name": "F", "event": [{"listen": "prerequest", "script": {"exec": ["// folder"]}}],
              "item": [{"name": "R", "request": "https://h/r", "event": [{"listen": "test", "script": {"exec": "pm.cookies.get('a');"}}]}]}]})";
  auto imported = convert(text, {.asTests = true});
  const auto& suite = imported.part.testSuites.at(0);
  EXPECT_TRUE(suite.properties.empty());
  const auto& steps = suite.testCases.at(0).steps;
  std::vector<std::pair<std::string, std::string>> named;
  for (const auto& step : steps) {
    auto* script = std::get_if<model::ScriptStep>(&step.body);
    named.emplace_back(step.name, script ? script->script : "");
  }
  EXPECT_EQ(named, (std::vector<std::pair<std::string, std::string>>{{"R (pre-request of F)", "// folder\n"},
                                                                     {"R", ""},
                                                                     {"R (tests of S)", "// collection\n"},
                                                                     {"R (tests)", "pm.cookies.get('a');\n"}}));
  EXPECT_TRUE(has(imported.skipped, "not provided (the step fails naming them): pm.cookies"));
  EXPECT_TRUE(has(imported.imported, "3 scripts as script steps"));
  // Without tests the scripts are listed only.
  auto plain = convert(text);
  EXPECT_TRUE(plain.part.testSuites.empty());
  EXPECT_TRUE(has(plain.skipped, "3 scripts (pre-request and test scripts are imported only with the collection as tests)"));
}

// The report names the parts of `pm` and of the older interface a script uses that the sandbox
// does not offer, in the order used, each once; look-alike names are no use of them.
TEST(PostmanCollection, ScriptsNameThePartsTheSandboxDoesNotOffer) {
  const struct {
    std::string code;
    std::string names;  // empty: no line
  } cases[] = {
      {"pm.sendRequest('x', () => {}); pm.cookies.get('a'); pm.sendRequest('y');\n"
       "pm.test('t', () => pm.expect(pm.response.code).to.equal(200));",
       "pm.sendRequest, pm.cookies"},
      {"tests [\"ok\"] = responseCode.code === 200;\npostman.setEnvironmentVariable('a', responseBody);",
       "tests[…], responseCode, postman.setEnvironmentVariable, responseBody"},
      {"npm.info; xpm.cookies; my_tests['a']; testsDone[0]; pm.environment.set('a', 1); pm.variables.get('b');", ""},
      {"pm.info.requestName; pm.info.eventName; $pm.visualizer.set(); pm.", "pm.info, pm.visualizer"},
  };
  const std::string head = R"({"info": {"name": "P", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "item": [{"name": "R", "request": "https://h/r", "event": [{"listen": "test", "script": {"exec": )";
  const std::string line = "Scripts use parts that are not provided (the step fails naming them): ";
  for (const auto& c : cases) {
    const auto imported = convert(head + nlohmann::json(c.code).dump() + "}}]}]}", {.asTests = true});
    std::string listed;
    for (const auto& skipped : imported.skipped)
      if (skipped.starts_with(line)) listed = skipped.substr(line.size());
    EXPECT_EQ(listed, c.names) << c.code;
  }
}

// The collection's text goes to its own service, a folder's to the folder's service (made even
// when the folder holds only folders), a request's to the request; both forms, kept as written.
TEST(PostmanCollection, DescriptionsGoWhereTheUserWroteThem) {
  const std::string text = R"({
    "info": {"name": "D", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json",
             "description": {"content": "# Shop\nAll of it.", "type": "text/markdown"}},
    "item": [
      {"name": "Outer", "description": "Only folders here", "item": [
        {"name": "Inner", "description": "  ", "item": [
          {"name": "r1", "request": {"url": "https://h/a", "description": {"content": "Reads {{id}}", "type": "text/plain"}}},
          {"name": "r2", "description": "On the item", "request": "https://h/b"}]}]},
      {"name": "plain", "request": {"url": "https://h/c"}}
    ]})";
  auto imported = convert(text);
  std::map<std::string, std::string> services, requests;
  for (const auto& service : imported.part.restServices) {
    services[service.name] = service.description;
    for (const auto& resource : service.resources)
      for (const auto& method : resource.methods)
        for (const auto& request : method.requests) requests[request.name] = request.description;
  }
  EXPECT_EQ(services, (std::map<std::string, std::string>{
                          {"D", "# Shop\nAll of it."}, {"D / Outer", "Only folders here"}, {"D / Outer / Inner", ""}}));
  EXPECT_EQ(imported.part.restServices.at(0).name, "D") << "the collection's service comes first, as in the collection";
  EXPECT_EQ(requests, (std::map<std::string, std::string>{{"r1", "Reads {{id}}"}, {"r2", "On the item"}, {"plain", ""}}));
  EXPECT_TRUE(has(imported.imported, "4 descriptions kept with their REST services and requests"));
  EXPECT_FALSE(has(imported.skipped, "description"));
}

// Scripts that do not compile are named in the report by their request or folder, with the
// engine's message, and their steps get a comment line on top saying why; the others are as written.
TEST(PostmanCollection, ScriptsThatDoNotCompileAreReportedAndTheirStepsMarked) {
  auto imported = convert(fixture("postman/broken-scripts.postman_collection.json"), {.asTests = true});
  std::map<std::string, std::string> scripts;
  for (const auto& testCase : imported.part.testSuites.at(0).testCases)
    for (const auto& step : testCase.steps)
      if (auto* script = std::get_if<model::ScriptStep>(&step.body)) scripts[step.name] = script->script;
  const std::string mark = "// Does not compile (found at import): SyntaxError: ";
  ASSERT_EQ(scripts.size(), 5u);
  for (const auto& [name, code] : scripts) {
    const bool broken = name == "List orders (tests of Orders)" || name == "Login (pre-request)";
    EXPECT_EQ(code.starts_with(mark), broken) << name << ":\n" << code;
    EXPECT_EQ(code.find("//"), broken ? 0 : std::string::npos) << name;
  }
  EXPECT_TRUE(scripts["Login (pre-request)"].ends_with("\npm.environment.set('token', 'a'\n")) << "the code stays as written";
  EXPECT_TRUE(has(imported.skipped, "Test script of “Orders” doesn't compile (imported; its step fails until it is fixed): SyntaxError: "));
  EXPECT_TRUE(has(imported.skipped, "Pre-request script of “Login” doesn't compile"));
  std::size_t lines = 0;
  for (const auto& line : imported.skipped) lines += line.find("compile") != std::string::npos;
  EXPECT_EQ(lines, 2u) << "only the two, each once";

  auto german = convert(fixture("postman/broken-scripts.postman_collection.json"), {.asTests = true}, Language::de);
  EXPECT_TRUE(has(german.skipped, "Pre-Request-Skript von „Login“ lässt sich nicht kompilieren"));
  EXPECT_TRUE(has(german.skipped, "Test-Skript von „Orders“ lässt sich nicht kompilieren"));
  // Without tests the scripts are not imported, so nothing is checked.
  EXPECT_FALSE(has(convert(fixture("postman/broken-scripts.postman_collection.json")).skipped, "compile"));
}

// Each level's script is a step of its own: the same `const` in the collection's and the request's
// script compiles in both (the run is compared with newman's in the command's tests).
TEST(PostmanCollection, SameNamedConstantsOfTwoLevelsCompileInTheirOwnSteps) {
  const std::string text = R"({
    "info": {"name": "J", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "event": [{"listen": "prerequest", "script": {"exec": ["const token = 'a';"]}}],
    "item": [{"name": "R", "request": "https://h/r", "event": [{"listen": "prerequest", "script": {"exec": ["const token = 'b';"]}}]}]})";
  auto imported = convert(text, {.asTests = true});
  const auto& steps = imported.part.testSuites.at(0).testCases.at(0).steps;
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].name, "R (pre-request of J)");
  EXPECT_EQ(std::get<model::ScriptStep>(steps[0].body).script, "const token = 'a';\n");
  EXPECT_EQ(std::get<model::ScriptStep>(steps[1].body).script, "const token = 'b';\n");
  EXPECT_FALSE(has(imported.skipped, "compile"));
}

TEST(PostmanEnvironment, BecomesAnEnvironmentAndSecretsAreCountedNotShown) {
  const std::string text = R"({"name": "Staging", "_postman_variable_scope": "environment", "values": [
    {"key": "baseUrl", "value": "https://staging.test", "enabled": true},
    {"key": "apiKey", "value": "very-secret-value", "type": "secret", "enabled": true},
    {"key": "off", "value": "x", "enabled": false}]})";
  for (Language language : {Language::en, Language::de}) {
    auto imported = convert(text, {}, language);
    ASSERT_TRUE(imported.part.environments);
    const auto& environment = imported.part.environments->at(0);
    EXPECT_EQ(environment.name, "Staging");
    ASSERT_EQ(environment.properties.size(), 2u);
    EXPECT_EQ(environment.properties[1].value, "very-secret-value");
    for (const auto& line : imported.imported) EXPECT_EQ(line.find("very-secret"), std::string::npos) << line;
    EXPECT_EQ(imported.imported.size(), 2u);
    EXPECT_EQ(imported.skipped.size(), 1u);
  }
  EXPECT_TRUE(has(convert(text).imported, "1 value marked secret"));
  EXPECT_TRUE(has(convert(text, {}, Language::de).imported, "1 Wert als geheim markiert"));
}

// After "mit" German needs the dative plural of the counted word ("mit 2 Testfällen").
TEST(ExchangeReport, GermanCountsAfterMitAreDative) {
  const std::string schema = R"("schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json")";
  const std::string oneFolder = R"({"info": {"name": "S", )" + schema + R"(}, "item": [{"name": "r", "request": "https://h/r"}]})";
  const std::string twoFolders = R"({"info": {"name": "S", )" + schema + R"(}, "item": [
    {"name": "A", "item": [{"name": "r", "request": "https://h/a"}]}, {"name": "r", "request": "https://h/r"}]})";
  auto environment = [](int values) {
    std::string list;
    for (int v = 0; v < values; ++v) list += std::string(v ? ", " : "") + R"({"key": "k)" + std::to_string(v) + R"(", "value": "x"})";
    return R"({"name": "E", "_postman_variable_scope": "environment", "values": [)" + list + "]}";
  };
  const struct {
    std::string text;
    ExchangeOptions options;
    std::string line;
  } cases[] = {
      {oneFolder, {.asTests = true}, "Testsuite „S“ mit 1 Testfall"},
      {twoFolders, {.asTests = true}, "Testsuite „S“ mit 2 Testfällen"},
      {environment(1), {}, "Umgebung „E“ mit 1 Wert"},
      {environment(3), {}, "Umgebung „E“ mit 3 Werten"},
      {fixture("har/shop.har"), {.asMock = true}, "Mock-Service „Browser“ mit 5 Operationen"},
  };
  for (const auto& c : cases) {
    const auto imported = convert(c.text, c.options, Language::de);
    EXPECT_TRUE(has(imported.imported, c.line)) << c.line << "\n" << ::testing::PrintToString(imported.imported);
  }
}

TEST(ExchangeFormats, DetectionAndRefusals) {
  EXPECT_EQ(detectExchangeFormat(R"({"info": {"schema": "x"}})"), ExchangeFormat::postmanCollection);
  EXPECT_EQ(detectExchangeFormat(R"({"order": [], "requests": []})"), ExchangeFormat::postmanCollection);
  EXPECT_EQ(detectExchangeFormat(R"({"log": {"entries": []}})"), ExchangeFormat::har);
  EXPECT_EQ(detectExchangeFormat(R"({"name": "e", "values": []})"), ExchangeFormat::postmanEnvironment);
  EXPECT_EQ(detectExchangeFormat(R"({"openapi": "3.0.0"})"), ExchangeFormat::none);
  EXPECT_EQ(detectExchangeFormat("curl http://x"), ExchangeFormat::none);
  const std::pair<std::string, std::string> refused[] = {
      {"not json", "the file is not JSON"},
      {R"({"order": [], "requests": []})", "format v1 is not supported"},
      {R"({"info": {"schema": "https://schema.getpostman.com/json/collection/v1.0.0/collection.json"}})", "format v1"},
      {R"({"openapi": "3.0.0"})", "Neither a Postman collection"},
      {std::string(300, '[') + std::string(300, ']'), "nests too deeply"},
  };
  for (const auto& [text, message] : refused)
    EXPECT_NE(errorOf(convertExchange(text, {}, Language::en)).find(message), std::string::npos) << text.substr(0, 40);
}

TEST(Har, EntriesBecomeRequestsWithoutConnectionHeaders) {
  auto imported = convert(fixture("har/shop.har"));
  ASSERT_EQ(imported.part.restServices.size(), 2u);
  const auto& service = imported.part.restServices[0];
  EXPECT_EQ(service.name, "shop.test");
  const model::RestRequest* login = nullptr;
  const model::RestRequest* search = nullptr;
  for (const auto& resource : service.resources)
    for (const auto& method : resource.methods) {
      if (resource.path == "/login") login = &method.requests.at(0);
      if (resource.path == "/search") search = &method.requests.at(0);
    }
  ASSERT_TRUE(login && search);
  EXPECT_EQ(login->mediaType, "application/x-www-form-urlencoded");
  EXPECT_EQ(login->body, "user=ada&pass=a%20b");
  EXPECT_EQ(login->description, "Signs in as Ada") << "an entry's comment";
  EXPECT_TRUE(search->description.empty());
  EXPECT_TRUE(has(imported.imported, "1 description kept"));
  std::vector<std::string> names;
  for (const auto& header : login->headers) names.push_back(header.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Cookie", "User-Agent"})) << "Host, Connection, Content-Length, Accept-Encoding dropped";
  ASSERT_EQ(search->params.size(), 1u);
  EXPECT_EQ(search->params[0].name, "q");
  EXPECT_EQ(search->params[0].value, "red shoes");
  EXPECT_TRUE(imported.part.mockServices.empty());
  EXPECT_TRUE(has(imported.skipped, "1 entry without an HTTP method or full address"));
}

// The fixture is HAR 1.2 as the format's schema says (har-validator), so what passes here is
// what a browser's export may hold.
TEST(Har, FixtureIsValidHar) {
  const std::string peers = std::string(VELMORA_SOURCE_DIR) + "/tests/peers";
  if (!std::ifstream(peers + "/node_modules/har-validator/package.json"))
    GTEST_SKIP() << "har-validator is not installed (scripts/bootstrap.sh installs tests/peers)";
  const std::string command = "node '" + peers + "/har_check.mjs' '" + std::string(VELMORA_FIXTURES) + "/imports/har/shop.har' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  EXPECT_EQ(out, "valid\n");
}

TEST(Har, AsMockAnswersTheRecordedCallsInOrder) {
  auto imported = convert(fixture("har/shop.har"), {.asMock = true});
  ASSERT_EQ(imported.part.mockServices.size(), 1u);
  const auto& mock = imported.part.mockServices[0];
  EXPECT_EQ(mock.path, "");
  std::map<std::string, const model::MockOperation*> byName;
  for (const auto& operation : mock.operations) byName[operation.name] = &operation;
  ASSERT_TRUE(byName.count("GET /orders/1") && byName.count("GET /old") && byName.count("GET /logo.png"));
  const auto& orders = *byName["GET /orders/1"];
  EXPECT_EQ(orders.kind, model::MockKind::rest);
  EXPECT_EQ(orders.path, "/orders/1");
  ASSERT_EQ(orders.responses.size(), 2u) << "a call recorded twice answers in sequence";
  EXPECT_EQ(orders.responses[0].body, R"({"id": 1, "state": "new"})") << "base64 content decoded";
  EXPECT_EQ(orders.responses[1].body, R"({"id": 1, "state": "paid"})");
  EXPECT_EQ(orders.responses[0].mediaType, "application/json");
  const auto& old = byName["GET /old"]->responses.at(0);
  EXPECT_EQ(old.status, 301);
  ASSERT_EQ(old.headers.size(), 2u);
  EXPECT_EQ(old.headers[0].name, "Location");
  EXPECT_EQ(old.headers[1].name, "Set-Cookie");
  EXPECT_TRUE(byName["GET /logo.png"]->responses.at(0).body.empty());
  EXPECT_TRUE(has(imported.skipped, "1 response with a binary body"));
}

TEST(ExchangeImport, AddingMergesPropertiesNamesEnvironmentsAndPortsFreshly) {
  model::Project project;
  project.properties = {{"baseUrl", "old"}, {"mine", "1"}};
  project.environments = std::vector<model::Environment>{{"e1", "Staging", {}}};
  project.mockServices.push_back({"m1", "shop", 8088, "", false, {}});
  ExchangeImport part;
  part.part.properties = {{"baseUrl", "new"}, {"other", "2"}};
  part.part.environments = std::vector<model::Environment>{{"e2", "Staging", {}}};
  part.part.mockServices.push_back({"m2", "shop", 8088, "", false, {}});
  addExchange(project, std::move(part));
  EXPECT_EQ(project.properties, (std::vector<model::Property>{{"baseUrl", "new"}, {"mine", "1"}, {"other", "2"}}));
  EXPECT_EQ(project.environments->at(1).name, "Staging 2");
  EXPECT_EQ(project.mockServices.at(1).name, "shop 2");
  EXPECT_EQ(project.mockServices.at(1).port, 8089);
}

}  // namespace
}  // namespace velmora::imports
