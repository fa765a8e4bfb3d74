// `velmora-cli load --export artillery`: the script and what it leaves out, and Artillery itself
// (npm, tests/peers) running the script against the same local server as `velmora-cli load`.
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace {

using velmora::test_support::CliRun;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;
using velmora::test_support::TempDir;
using velmora::test_support::readFile;
using velmora::test_support::runCli;

// What both clients must send alike: the request line, the headers the steps set and the body
// (each client adds its own User-Agent, Accept and connection headers).
using Seen = std::tuple<std::string, std::string, std::string, std::string>;
const char* const comparedHeaders[] = {"content-type", "x-channel", "x-token", "x-kind", "authorization", "soapaction", "x-off"};

Seen seen(const ServedRequest& request) {
  std::string headers;
  for (const char* name : comparedHeaders)
    for (const auto& value : request.values(name)) headers += std::string(name) + ": " + value + "\n";
  return {request.method, request.target, headers, request.body};
}

class LoadExport : public ::testing::Test {
 protected:
  LoadExport()
      : server([](const ServedRequest& request) -> ServedResponse {
          if (request.target.starts_with("/login"))
            return {200, "", {{"Content-Type", "application/json"}}, R"({"kind": "session", "token": "tk-42"})"};
          if (request.target.starts_with("/orders")) return {200, "", {{"Content-Type", "application/json"}}, R"({"id": 7})"};
          return {200, "", {{"Content-Type", "text/xml"}}, "<ok/>"};
        }) {
    std::string text = readFile(std::string(VELMORA_FIXTURES) + "/load/load-artillery.velmora.yaml");
    for (std::size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(server.port()));
    std::ofstream(dir / "shop.velmora.yaml") << text;
  }
  std::string project() const { return (dir / "shop.velmora.yaml").string(); }

  CliRun exportTest(const std::string& name, const std::string& folder, const std::string& language = "en") {
    return runCli({"--lang", language, "load", project(), "--test", name, "--env", "Local", "--export", "artillery", "-o",
                   (dir / folder).string()});
  }

  LoopbackServer server;
  TempDir dir;
};

TEST_F(LoadExport, ScriptCarriesSettingsAndListsWhatItLeavesOut) {
  struct Case {
    std::string test;
    std::vector<std::string> inScript;
    std::vector<std::string> listed;
    bool processor;
  };
  const Case cases[] = {
      {"Counted",
       {"arrivalCount: 2\n", "count: 3\n", "  http:\n    timeout: 10\n", "- think: 0.01\n", "- think: 0.02\n", "- post:\n", "- put:\n",
        "statusCode: [200, 201]", "equals: [\"{{ check1 }}\", \"session\"]", "- json: \"$.token\"\n                  as: \"capture1\"",
        "\"X-Token\": \"{{ capture1 }}\"", "\"X-Kind\": \"{{ capture2 }}\"", "- json: \"$.kind\"\n                  as: \"capture2\"", "\"token\\\": \\\"{{ capture1 }}\\\"", "tenant=acme", "\"X-Channel\": \"web\"",
        "\"SOAPAction\": \"\\\"urn:stock/GetStock\\\"\"", "pass: \"{{ $processEnvironment.VELMORA_SECRET_1 }}\"",
        "Bearer {{ $processEnvironment.VELMORA_SECRET_2 }}", "# - Step “Log”: scripts don't run in Artillery."},
       {"Step “Login”, assertion “Not here”: XPath", "Step “Log”: scripts", "Step “Stock”, assertion “No fault”: SOAP",
        "Set VELMORA_SECRET_1 in the environment: the password of step “Login”"},
       false},
      {"Timed", {"duration: 1\n      arrivalCount: 3\n", "whileTrue: \"withinTimeLimit\"", "processor: \"./processor.js\""}, {}, true},
      {"Uneven", {"arrivalCount: 4\n", "count: 2\n"}, {"Artillery runs 8 runs instead of 5: each of its 4 users runs 2."}, false},
      {"Braces", {"body: \"Dear {{ name }}\""}, {"Step “Post”: Artillery reads “{{” in its request as the start of one of its templates."}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    const CliRun run = exportTest(c.test, c.test);
    ASSERT_EQ(run.exit, 0) << run.err;
    const std::string script = readFile(dir / c.test / "artillery.yml");
    for (const auto& text : c.inScript) EXPECT_NE(script.find(text), std::string::npos) << text << "\n" << script;
    for (const auto& text : c.listed) EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
    // Secrets stay out of every written file; a disabled header is not sent.
    const std::string processor = readFile(dir / c.test / "processor.js");
    for (const char* secret : {"s3cret", "t0ken-value", "X-Off"}) EXPECT_EQ((script + processor).find(secret), std::string::npos) << secret;
    EXPECT_EQ(!processor.empty(), c.processor);
    if (c.processor) {
      EXPECT_NE(processor.find("const limitMs = 1000;"), std::string::npos) << processor;
    }
  }
  const CliRun german = exportTest("Counted", "de", "de");
  EXPECT_NE(german.out.find("Schritt „Log“: Skripte laufen nicht in Artillery."), std::string::npos) << german.out;
  EXPECT_NE(readFile(dir / "de" / "artillery.yml").find("# Nicht übernommen:"), std::string::npos);
}

TEST_F(LoadExport, AStepWithWsSecurityIsLeftOutAndSaysWhy) {
  std::string text = readFile(project());
  text.replace(text.find("\ninterfaces:"), 1, "\nwss:\n  username: anna\n");
  std::ofstream(project()) << text;
  const CliRun run = exportTest("Counted", "wss");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Step “Stock”: its WS-Security header is made anew for every send"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(dir / "wss" / "artillery.yml").find("urn:stock/GetStock"), std::string::npos);
}

// A run checks status codes as written, placeholders and all, so the export does not expand them.
TEST_F(LoadExport, StatusCodesAreTakenAsARunTakesThem) {
  std::string text = readFile(project());
  text.replace(text.find("properties:\n"), 12, "properties:\n  - name: okCode\n    value: \"200\"\n");
  text.replace(text.find("codes: \"200, 201\""), 17, "codes: \"${#Project#okCode}\"");
  std::ofstream(project()) << text;
  const CliRun run = exportTest("Counted", "codes");
  ASSERT_EQ(run.exit, 0) << run.err;
  EXPECT_NE(run.out.find("Step “Login”, assertion “Logged in”: only numeric status codes"), std::string::npos) << run.out;
  EXPECT_EQ(readFile(dir / "codes" / "artillery.yml").find("statusCode:"), std::string::npos);
}

// A header that reads the current OAuth 2.0 token takes it from the environment, as a bearer
// token does; nothing is fetched for the export.
TEST_F(LoadExport, TheOAuthTokenOfAHeaderComesFromTheEnvironment) {
  std::string text = readFile(project());
  text.replace(text.find("\ninterfaces:"), 1,
               "\nauth:\n  type: oauth2\n  oauth2:\n    tokenUrl: http://127.0.0.1:1/token\n    clientId: c\n");
  const std::string read = "${#TestCase#token}";
  text.replace(text.find("value: " + read), 7 + read.size(), "value: Bearer ${#OAuth2#accessToken}");
  std::ofstream(project()) << text;
  const CliRun run = exportTest("Counted", "oauth");
  ASSERT_EQ(run.exit, 0) << run.err;
  const std::string script = readFile(dir / "oauth" / "artillery.yml");
  EXPECT_NE(script.find("\"X-Token\": \"Bearer {{ $processEnvironment.VELMORA_SECRET_"), std::string::npos) << script;
  EXPECT_EQ(script.find("OAUTH2TOKEN"), std::string::npos) << script;
  EXPECT_NE(run.out.find("the OAuth 2.0 access token of step “Order”"), std::string::npos) << run.out;
}

TEST_F(LoadExport, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"load", project(), "--test", "Counted", "--export", "artillery"},
      {"load", project(), "--test", "Counted", "-o", (dir / "x").string()},
      {"load", project(), "--test", "Counted", "--export", "k6", "-o", (dir / "x").string()},
  };
  for (const auto& arguments : cases) EXPECT_EQ(runCli(arguments).exit, 2) << arguments.back();
  const std::string blocker = (dir / "file").string();
  std::ofstream(blocker) << "not a folder";
  EXPECT_EQ(runCli({"load", project(), "--test", "Counted", "--export", "artillery", "-o", blocker}).exit, 2);
}

// Artillery runs the exported script: the server sees the requests `velmora-cli load` sends for
// the same load test, and Artillery counts each step's requests as often as the runs it makes.
TEST_F(LoadExport, ArtillerySendsWhatTheLoadTestSends) {
  const std::string peers = std::string(VELMORA_SOURCE_DIR) + "/tests/peers";
  if (!std::ifstream(peers + "/node_modules/artillery/package.json"))
    GTEST_SKIP() << "npm artillery is not installed (scripts/bootstrap.sh installs tests/peers)";
  const CliRun exported = exportTest("Counted", "artillery");
  ASSERT_EQ(exported.exit, 0) << exported.err;

  const CliRun loaded = runCli({"load", project(), "--test", "Counted", "--env", "Local"});
  ASSERT_EQ(loaded.exit, 0) << loaded.out << loaded.err;
  std::vector<Seen> byVelmora;
  for (const auto& request : server.requests()) byVelmora.push_back(seen(request));
  ASSERT_EQ(byVelmora.size(), 18u);  // 6 runs of three requests

  const std::string report = (dir / "report.json").string();
  const std::string command = "cd '" + (dir / "artillery").string() +
                              "' && ARTILLERY_DISABLE_TELEMETRY=1 VELMORA_SECRET_1=s3cret VELMORA_SECRET_2=t0ken-value "
                              "timeout 120 '" + peers + "/node_modules/.bin/artillery' run --output '" + report +
                              "' artillery.yml 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0) << output;

  std::vector<Seen> byArtillery;
  const auto all = server.requests();
  for (std::size_t i = byVelmora.size(); i < all.size(); ++i) byArtillery.push_back(seen(all[i]));
  std::sort(byVelmora.begin(), byVelmora.end());
  std::sort(byArtillery.begin(), byArtillery.end());
  EXPECT_EQ(byArtillery, byVelmora) << output;

  const auto counters = nlohmann::json::parse(readFile(report))["aggregate"]["counters"];
  for (const char* step : {"Login", "Order", "Stock"})
    EXPECT_EQ(counters.value(std::string("plugins.metrics-by-endpoint.") + step + ".codes.200", 0), 6) << step << output;
  EXPECT_EQ(counters.value("plugins.expect.failed", 0), 0) << output;
  EXPECT_EQ(counters.value("vusers.failed", 0), 0) << output;
}

}  // namespace
