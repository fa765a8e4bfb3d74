// Postman collections through `velmora-cli import` and `run`: newman sends the collection to a
// local server, the imported project's run sends the same requests there; the report in both
// languages; bad input refused clearly; a large and a deeply nested collection import.
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using velmora::test_support::CliProcess;
using velmora::test_support::HeaderList;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;
using velmora::test_support::TempDir;
using velmora::test_support::readFile;
using velmora::test_support::runCli;

const std::string fixtures = std::string(VELMORA_FIXTURES) + "/imports/postman";
const std::string newman = std::string(VELMORA_SOURCE_DIR) + "/tests/peers/node_modules/newman/bin/newman.js";

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string decoded(const std::string& text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(k + 1, 2), nullptr, 16));
      k += 2;
    } else out += text[k];
  }
  return out;
}

// What the comparison looks at: the headers the collection sets (clients add their own others).
using Seen = std::tuple<std::string, std::string, std::vector<std::string>, std::string>;
Seen seen(const ServedRequest& request) {
  std::vector<std::string> headers;
  for (const char* name : {"authorization", "content-type", "accept", "x-trace", "x-api-key", "x-debug"})
    for (const auto& value : request.values(name)) headers.push_back(std::string(name) + ": " + value);
  std::string body = request.body;
  // JSON bodies compare as values (spacing is each client's own).
  if (auto json = nlohmann::json::parse(body, nullptr, false); !json.is_discarded() && json.is_object()) body = json.dump();
  return {request.method, decoded(request.target), headers, body};
}

using Verdicts = std::vector<std::pair<std::string, bool>>;

// Each pm.test of newman's run of `collection`, with whether it passed.
Verdicts newmanVerdicts(const std::filesystem::path& collection, const std::filesystem::path& report) {
  shell("node '" + newman + "' run '" + collection.string() + "' --reporters json --reporter-json-export '" + report.string() +
        "' >/dev/null 2>&1");
  Verdicts verdicts;
  auto peer = nlohmann::json::parse(readFile(report));
  for (const auto& execution : peer["run"]["executions"])
    for (const auto& assertion : execution["assertions"])
      verdicts.emplace_back(assertion["assertion"].get<std::string>(), !assertion.contains("error"));
  return verdicts;
}

// Each pm.test of our run's JSON report: "Test passed: name" or "Test failed: name: why" log lines.
Verdicts ourVerdicts(const nlohmann::json& report) {
  Verdicts verdicts;
  std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& value) {
    if (value.is_object() && value.contains("logs"))
      for (const auto& line : value["logs"]) {
        const std::string message = line["message"];
        const std::string passed = "Test passed: ", failed = "Test failed: ";
        if (message.starts_with(passed)) verdicts.emplace_back(message.substr(passed.size()), true);
        else if (message.starts_with(failed))
          verdicts.emplace_back(message.substr(failed.size(), message.find(": ", failed.size()) - failed.size()), false);
      }
    if (value.is_structured())
      for (const auto& item : value) collect(item);
  };
  collect(report);
  return verdicts;
}

class PostmanImport : public ::testing::Test {
 protected:
  PostmanImport()
      : server([](const ServedRequest&) -> ServedResponse { return {200, "", {{"Content-Type", "application/json"}}, "{}"}; }) {}

  std::string collection(const std::string& name) {
    std::string text = readFile(fixtures + "/" + name);
    for (std::size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(server.port()));
    const auto path = dir / name;
    std::ofstream(path) << text;
    return path.string();
  }

  LoopbackServer server;
  TempDir dir;
};

TEST_F(PostmanImport, RunOfTheImportedTestsSendsWhatNewmanSends) {
  if (!std::ifstream(newman)) GTEST_SKIP() << "newman is not installed (scripts/bootstrap.sh installs tests/peers)";
  const std::string file = collection("shop.postman_collection.json");
  ASSERT_EQ(shell("node '" + newman + "' run '" + file + "' --reporters cli >" + (dir / "newman.log").string() + " 2>&1"), 0)
      << readFile(dir / "newman.log");
  const auto peer = server.requests();
  ASSERT_EQ(peer.size(), 10u);

  const std::string project = (dir / "shop.velmora.yaml").string();
  auto imported = runCli({"import", file, "-o", project, "--as-tests"});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  auto ran = runCli({"run", project});
  EXPECT_EQ(ran.exit, 0) << ran.out << ran.err;
  auto all = server.requests();
  std::vector<ServedRequest> ours(all.begin() + static_cast<std::ptrdiff_t>(peer.size()), all.end());
  ASSERT_EQ(ours.size(), peer.size()) << ran.out;

  std::vector<Seen> expected, actual;
  for (const auto& request : peer) expected.push_back(seen(request));
  for (const auto& request : ours) actual.push_back(seen(request));
  // Within a folder the order is the collection's; folders run as cases, one after another.
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(std::get<0>(expected[k]) + " " + std::get<1>(expected[k]));
    EXPECT_EQ(std::get<0>(actual[k]), std::get<0>(expected[k]));
    EXPECT_EQ(std::get<1>(actual[k]), std::get<1>(expected[k]));
    EXPECT_EQ(std::get<3>(actual[k]), std::get<3>(expected[k]));
    // newman adds "Accept: */*" where the collection sets none.
    auto peerHeaders = std::get<2>(expected[k]);
    std::erase(peerHeaders, "accept: */*");
    auto ourHeaders = std::get<2>(actual[k]);
    std::erase(ourHeaders, "accept: */*");
    EXPECT_EQ(ourHeaders, peerHeaders);
  }
}

// Test scripts run as script steps with a small `pm`: each pm.test passes or fails as in newman,
// and values set by one script reach the next request.
TEST_F(PostmanImport, ScriptTestsPassAndFailAsInNewman) {
  if (!std::ifstream(newman)) GTEST_SKIP() << "newman is not installed (scripts/bootstrap.sh installs tests/peers)";
  LoopbackServer orders([](const ServedRequest& request) -> ServedResponse {
    const HeaderList json{{"Content-Type", "application/json"}};
    if (request.method == "POST") {
      auto body = nlohmann::json::parse(request.body, nullptr, false);
      nlohmann::json out = {{"id", "o-1"}, {"item", body.is_object() ? body.value("item", "") : ""},
                            {"tags", {"new", "x"}}, {"owner", {{"name", "Ada"}}}, {"count", 2}};
      return {200, "", {{"Content-Type", "application/json"}, {"X-Order", "o-1"}}, out.dump()};
    }
    return {request.target == "/orders/o-1" ? 200 : 404, "", json, "{}"};
  });
  std::string text = readFile(fixtures + "/checks.postman_collection.json");
  text.replace(text.find("@PORT@"), 6, std::to_string(orders.port()));
  const auto file = dir / "checks.postman_collection.json";
  std::ofstream(file) << text;

  const Verdicts expected = newmanVerdicts(file, dir / "newman.json");
  ASSERT_EQ(expected.size(), 15u);

  const std::string project = (dir / "checks.velmora.yaml").string();
  ASSERT_EQ(runCli({"import", file.string(), "-o", project, "--as-tests"}).exit, 0);
  const auto ourReport = dir / "ours.json";
  auto ran = runCli({"run", project, "--json", ourReport.string()});
  EXPECT_EQ(ran.exit, 1) << ran.out << ran.err;
  const Verdicts actual = ourVerdicts(nlohmann::json::parse(readFile(ourReport)));
  EXPECT_EQ(actual, expected);
  const auto requests = orders.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[3].target, requests[1].target) << "the id the first test script stored reached the next request";
  EXPECT_EQ(requests[2].body, requests[0].body) << "the pre-request script's variable reached the body";
}

// The collection's, a folder's and a request's scripts run one by one, as in newman: each declares
// the same `const`, a `return` in the collection's ends only that script, and what one sets the
// next sees.
TEST_F(PostmanImport, ScriptsOfEachLevelRunApartAsInNewman) {
  if (!std::ifstream(newman)) GTEST_SKIP() << "newman is not installed (scripts/bootstrap.sh installs tests/peers)";
  const nlohmann::json lines = {
      {"collectionPre", {"const token = 'collection';", "pm.variables.set('fromCollection', token);", "return;",
                         "pm.variables.set('afterReturn', 'yes');"}},
      {"collectionTest", {"const token = 'c';", "pm.test('collection test', () => pm.expect(token).to.equal('c'));", "return;",
                          "pm.test('after return', () => {});"}},
      {"folderTest", {"const token = 'f';", "pm.test('folder test', () => pm.expect(token).to.equal('f'));",
                      "pm.test('folder fails', () => pm.expect(token).to.equal('x'));"}},
      {"requestPre", {"const token = 'request';", "pm.variables.set('fromRequest', token);"}},
      {"requestTest", {"const token = 'r';", "pm.test('request test', () => pm.expect(token).to.equal('r'));",
                       "pm.test('pre-request values', () => { pm.expect(pm.variables.get('fromCollection')).to.equal('collection');"
                       " pm.expect(pm.variables.get('fromRequest')).to.equal('request');"
                       " pm.expect(pm.variables.get('afterReturn')).to.equal(undefined); });"}}};
  auto event = [&](const char* listen, const char* key) {
    return nlohmann::json{{"listen", listen}, {"script", {{"exec", lines[key]}}}};
  };
  const nlohmann::json collection = {
      {"info", {{"name", "Levels"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
      {"event", {event("prerequest", "collectionPre"), event("test", "collectionTest")}},
      {"item", {{{"name", "F"},
                 {"event", {event("test", "folderTest")}},
                 {"item", {{{"name", "R"}, {"request", server.url("/r")},
                            {"event", {event("prerequest", "requestPre"), event("test", "requestTest")}}}}}}}}};
  const auto file = dir / "levels.postman_collection.json";
  std::ofstream(file) << collection.dump();
  const Verdicts expected = newmanVerdicts(file, dir / "newman.json");
  ASSERT_EQ(expected.size(), 5u);

  const std::string project = (dir / "levels.velmora.yaml").string();
  auto imported = runCli({"import", file.string(), "-o", project, "--as-tests"});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  EXPECT_EQ(imported.out.find("compile"), std::string::npos) << imported.out;
  auto ran = runCli({"run", project, "--json", (dir / "ours.json").string()});
  EXPECT_EQ(ran.exit, 1) << ran.out << ran.err;
  EXPECT_EQ(ourVerdicts(nlohmann::json::parse(readFile(dir / "ours.json"))), expected);
}

// A collection with its environment: the run with that environment sends the environment's
// values; the secret is never printed.
TEST_F(PostmanImport, AnEnvironmentImportedBesideTheCollectionServesTheRun) {
  const std::string project = (dir / "env.velmora.yaml").string();
  std::string shop = readFile(fixtures + "/shop.postman_collection.json");
  shop.replace(shop.find("@PORT@"), 6, "1");  // the collection's own address is unreachable
  std::ofstream(dir / "shop.postman_collection.json") << shop;
  ASSERT_EQ(runCli({"import", (dir / "shop.postman_collection.json").string(), "-o", project, "--as-tests"}).exit, 0);
  auto environment = runCli({"import", collection("local.postman_environment.json"), "-o", project});
  ASSERT_EQ(environment.exit, 0) << environment.err;
  EXPECT_NE(environment.out.find("✓ Environment “Local” with 2 values"), std::string::npos) << environment.out;
  EXPECT_NE(environment.out.find("✓ 1 value marked secret"), std::string::npos) << environment.out;
  EXPECT_EQ(environment.out.find("env-secret-77"), std::string::npos);
  auto ran = runCli({"run", project, "--env", "Local", "--case", "Shop"});
  EXPECT_EQ(ran.exit, 0) << ran.out << ran.err;
  EXPECT_EQ(ran.out.find("env-secret-77"), std::string::npos);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/health");
  EXPECT_EQ(requests[0].values("Authorization"), std::vector<std::string>{"Bearer env-secret-77"});
}

// A script that does not parse is imported; its step fails with the reason.
TEST_F(PostmanImport, AScriptThatDoesNotParseFailsItsStepWithTheReason) {
  const std::string text = R"({"info": {"name": "Broken", "schema": "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"},
    "item": [{"name": "Ping", "request": ")" + server.url("/ping") + R"(",
              "event": [{"listen": "test", "script": {"exec": ["pm.test('x', () => {"]}},
                        {"listen": "prerequest", "script": {"exec": ["pm.sendRequest('http://x', () => {});"]}}]}]})";
  std::ofstream(dir / "broken.json") << text;
  const std::string project = (dir / "broken.velmora.yaml").string();
  auto imported = runCli({"import", (dir / "broken.json").string(), "-o", project, "--as-tests"});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  EXPECT_NE(imported.out.find("Scripts use parts that are not provided (the step fails naming them): pm.sendRequest"),
            std::string::npos) << imported.out;
  EXPECT_NE(imported.out.find("– Test script of “Ping” doesn't compile (imported; its step fails until it is fixed): SyntaxError: "),
            std::string::npos) << imported.out;
  EXPECT_NE(readFile(project).find("// Does not compile (found at import): SyntaxError: "), std::string::npos);
  auto german = runCli({"--lang", "de", "import", (dir / "broken.json").string(), "-o", (dir / "de.velmora.yaml").string(), "--as-tests"});
  EXPECT_NE(german.out.find("– Test-Skript von „Ping“ lässt sich nicht kompilieren"), std::string::npos) << german.out;
  auto ran = runCli({"run", project, "--json", (dir / "r.json").string()});
  EXPECT_EQ(ran.exit, 1);
  const std::string report = readFile(dir / "r.json");
  EXPECT_NE(report.find("SyntaxError"), std::string::npos) << report;
  EXPECT_NE(report.find("pm.sendRequest isn't available in scripts here"), std::string::npos) << report;
}

// Dynamic variables become inline expressions whose values have the shape newman's have.
TEST_F(PostmanImport, DynamicVariablesGiveValuesOfTheSameShapeAsNewmans) {
  const std::string file = collection("dynamic.postman_collection.json");
  const std::string project = (dir / "dynamic.velmora.yaml").string();
  ASSERT_EQ(runCli({"import", file, "-o", project, "--as-tests"}).exit, 0);
  auto ran = runCli({"run", project});
  ASSERT_EQ(ran.exit, 0) << ran.out << ran.err;
  const bool withPeer = std::ifstream(newman).good();
  if (withPeer) ASSERT_EQ(shell("node '" + newman + "' run '" + file + "' >/dev/null 2>&1"), 0);
  const std::pair<std::string, std::regex> shapes[] = {
      {"x-guid", std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")},
      {"x-uuid", std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")},
      {"x-time", std::regex("1[0-9]{9}")},
      {"x-iso", std::regex("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z")},
      {"x-int", std::regex("[0-9]|[1-9][0-9]{1,2}|1000")},
      {"x-bool", std::regex("true|false")},
      {"x-char", std::regex("[a-z0-9]")},
      {"x-ip", std::regex("([0-9]{1,3}\\.){3}[0-9]{1,3}")},
  };
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), withPeer ? 2u : 1u);
  for (const auto& request : requests)
    for (const auto& [name, shape] : shapes) {
      const auto values = request.values(name);
      ASSERT_EQ(values.size(), 1u) << name;
      EXPECT_TRUE(std::regex_match(values[0], shape)) << name << ": " << values[0];
    }
}

TEST_F(PostmanImport, ReportFollowsTheLanguageAndListsWhatWasNotImported) {
  const std::string file = collection("shop.postman_collection.json");
  struct Case {
    std::string lang;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"en",
       {"✓ Shop: 10 requests in 4 REST services", "✓ Collection variables as 3 project properties",
        "✓ Authentication on 7 requests", "✓ Test suite “Shop” with 4 test cases",
        "✓ 1 script as script steps", "✓ 2 descriptions kept with their REST services and requests"}},
      {"de",
       {"✓ Shop: 10 Requests in 4 REST-Services", "✓ Collection-Variablen als 3 Projekt-Properties",
        "✓ Testsuite „Shop“ mit 4 Testfällen", "✓ 1 Skript als Skript-Schritte",
        "✓ 2 Beschreibungen bei ihren REST-Services und Requests übernommen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    const std::string project = (dir / (c.lang + ".velmora.yaml")).string();
    auto run = runCli({"--lang", c.lang, "import", file, "-o", project, "--as-tests"});
    ASSERT_EQ(run.exit, 0) << run.err;
    for (const auto& line : c.shown) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
  // The same collection behind an address.
  LoopbackServer served([&](const ServedRequest&) -> ServedResponse { return {200, "", {}, readFile(file)}; });
  auto remote = runCli({"import", served.url("/shop.postman_collection.json"), "-o", (dir / "r.velmora.yaml").string()});
  EXPECT_EQ(remote.exit, 0) << remote.err;
  EXPECT_NE(remote.out.find("✓ Shop: 10 requests in 4 REST services"), std::string::npos) << remote.out;
  EXPECT_EQ(served.requests().size(), 1u);
  auto json = runCli({"import", file, "-o", (dir / "j.velmora.yaml").string(), "--json"});
  ASSERT_EQ(json.exit, 0) << json.err;
  auto out = nlohmann::json::parse(json.out);
  EXPECT_EQ(out["name"], "Shop");
  EXPECT_EQ(out["skipped"].size(), 1u);
}

TEST_F(PostmanImport, BadInputIsRefusedAndTheProjectLeftAlone) {
  std::ofstream(dir / "broken.postman_collection.json") << "{\"info\": {\"name\": \"x\", ";
  std::ofstream(dir / "old.json") << R"({"id": "1", "name": "Old", "order": [], "requests": []})";
  std::ofstream(dir / "v3.json") << R"({"info": {"name": "N", "schema": "https://schema.getpostman.com/json/collection/v3.0.0/collection.json"}, "item": []})";
  struct Case {
    std::string file;
    std::string lang;
    std::string message;
  };
  const Case cases[] = {
      {"broken.postman_collection.json", "en", "the file is not JSON"},
      {"old.json", "en", "Postman collection format v1 is not supported"},
      {"old.json", "de", "Das Postman-Collection-Format v1 wird nicht unterstützt"},
      {"v3.json", "en", "format “v3.0.0” is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const auto project = dir / "p.velmora.yaml";
    auto run = runCli({"--lang", c.lang, "import", (dir / c.file).string(), "-o", project.string()});
    EXPECT_EQ(run.exit, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(project));
  }
}

std::string curl(const std::string& url, const std::string& method = "GET") {
  std::string body;
  if (FILE* pipe = popen(("curl -s -m 5 -X " + method + " '" + url + "'").c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) body.append(buffer.data(), n);
    pclose(pipe);
  }
  return body;
}

// A recording imported as a mock answers its recorded calls, a call recorded twice in order.
TEST_F(PostmanImport, HarImportedAsMockAnswersTheRecordedCalls) {
  const std::string project = (dir / "har.velmora.yaml").string();
  auto imported = runCli({"import", fixtures + "/../har/shop.har", "-o", project, "--as-mock"});
  ASSERT_EQ(imported.exit, 0) << imported.err;
  EXPECT_NE(imported.out.find("✓ Mock service “Browser” with 5 operations"), std::string::npos) << imported.out;
  CliProcess mock({"mock", project, "--port", "0"});
  std::smatch match;
  const std::string started = mock.readUntil("\n");
  ASSERT_TRUE(std::regex_search(started, match, std::regex(R"(Browser: http://localhost:(\d+))"))) << started;
  const std::string base = "http://127.0.0.1:" + match[1].str();
  EXPECT_EQ(curl(base + "/orders/1"), R"({"id": 1, "state": "new"})");
  EXPECT_EQ(curl(base + "/orders/1"), R"({"id": 1, "state": "paid"})");
  EXPECT_EQ(curl(base + "/login", "POST"), R"({"token": "t"})");
  mock.interrupt();
  EXPECT_EQ(mock.finish(std::chrono::seconds(10)), 0);
}

// 10,000 requests and 100 nested folders import (how fast is measured in bench/).
TEST_F(PostmanImport, LargeAndDeepCollectionsImport) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (int k = 0; k < 10'000; ++k)
    items.push_back({{"name", "R" + std::to_string(k)},
                     {"request", {{"method", k % 2 ? "POST" : "GET"}, {"url", "http://127.0.0.1:9/items/" + std::to_string(k % 500)}}}});
  nlohmann::ordered_json deep = {{"name", "leaf"}, {"request", "http://127.0.0.1:9/deep"}};
  for (int level = 0; level < 100; ++level) deep = {{"name", "F" + std::to_string(level)}, {"item", {deep}}};
  items.push_back(deep);
  nlohmann::ordered_json root = {{"info", {{"name", "Big"}, {"schema", "https://schema.getpostman.com/json/collection/v2.0.0/collection.json"}}},
                                 {"item", items}};
  std::ofstream(dir / "big.json") << root.dump();
  auto run = runCli({"import", (dir / "big.json").string(), "-o", (dir / "big.velmora.yaml").string(), "--as-tests"},
                    std::chrono::seconds(120));
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Big: 10,001 requests in 2 REST services"), std::string::npos) << run.out;
  EXPECT_NE(readFile(dir / "big.velmora.yaml").find("name: Big / F99 / F98"), std::string::npos);
}

}  // namespace
