// `velmora-cli call` as a script runs it: a command with its arguments inline or from standard
// input, the result on standard output, the engine's events as JSON lines on standard error, and
// the exit codes.
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using velmora::test_support::CliRun;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;
using velmora::test_support::TempDir;
using velmora::test_support::runCli;
using velmora::test_support::runInShell;

const std::string project = std::string(VELMORA_FIXTURES) + "/send/shop-send.velmora.yaml";

TEST(CallCommand, InlineArgumentsPrintTheResultAsJson) {
  const CliRun info = runCli({"call", "app_info"});
  EXPECT_EQ(info.exit, 0);
  EXPECT_EQ(info.out,
            "{\n"
            "  \"name\": \"Velmora\",\n"
            "  \"version\": \"1.1.0\",\n"
            "  \"identifier\": \"dev.velmora.velmora\",\n"
            "  \"language\": \"en\"\n"
            "}\n");
  EXPECT_EQ(info.err, "");
  // The global language reaches the engine.
  EXPECT_EQ(json::parse(runCli({"--lang", "de", "call", "app_info", "{}"}).out)["language"], "de");

  const CliRun read = runCli({"call", "project_read", json{{"path", project}}.dump()});
  ASSERT_EQ(read.exit, 0) << read.err;
  const json parsed = json::parse(read.out);
  EXPECT_EQ(parsed["name"], "Send");
  EXPECT_EQ(parsed["restServices"][0]["resources"][0]["methods"][0]["requests"][1]["name"], "Request 2");
}

TEST(CallCommand, ArgumentsFromStandardInput) {
  TempDir dir;
  // A project as large as a real one does not fit the argument limit; "-" reads it whole.
  const CliRun read = runCli({"call", "project_read", json{{"path", project}}.dump()});
  ASSERT_EQ(read.exit, 0) << read.err;
  json big = json::parse(read.out);
  big["properties"] = json::array();
  for (int i = 0; i < 20000; ++i) big["properties"].push_back({{"name", "p" + std::to_string(i)}, {"value", std::string(20, 'x')}});
  {
    std::ofstream args(dir / "args.json");
    args << json{{"path", (dir / "big.velmora.yaml").string()}, {"project", big}}.dump();
  }
  const auto written = runInShell("", "call project_write - <" + (dir / "args.json").string(), dir / "out.txt");
  ASSERT_EQ(written.exit, 0) << written.out;
  const CliRun back = runCli({"call", "project_read", json{{"path", (dir / "big.velmora.yaml").string()}}.dump()});
  ASSERT_EQ(back.exit, 0) << back.err;
  const json reread = json::parse(back.out);
  ASSERT_EQ(reread["properties"].size(), 20000u);
  EXPECT_EQ(reread["properties"][19999], (json{{"name", "p19999"}, {"value", "xxxxxxxxxxxxxxxxxxxx"}}));

  // Standard input that is no JSON is a usage error.
  {
    std::ofstream args(dir / "bad.json");
    args << "{\"path\": ";
  }
  const auto bad = runInShell("", "call project_read - <" + (dir / "bad.json").string(), dir / "out.txt");
  EXPECT_EQ(bad.exit, 2);
  EXPECT_EQ(bad.out, "velmora-cli: the arguments are not JSON\n");
}

TEST(CallCommand, EventsGoToStandardErrorAsJsonLines) {
  LoopbackServer server([](const ServedRequest& request) {
    return ServedResponse{200, "", {{"Content-Type", "application/json"}}, "{\"id\":7,\"at\":\"" + request.target + "\"}"};
  });
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const json parsed = json::parse(runCli({"call", "project_read", json{{"path", project}}.dump()}).out);
  const json args{{"project", parsed}, {"requestId", "5a1e0d3c-0000-4000-8000-000000000023"}, {"environmentId", "5a1e0d3c-0000-4000-8000-000000000002"}};
  const CliRun sent = runCli({"call", "send_request", args.dump()});
  ASSERT_EQ(sent.exit, 0) << sent.err;
  const json result = json::parse(sent.out);
  EXPECT_EQ(result["response"]["status"], 200);
  EXPECT_EQ(result["response"]["body"], "{\"id\":7,\"at\":\"/orders/7\"}");
  // One line per event: the request as it went out, before the answer.
  std::istringstream lines(sent.err);
  std::vector<json> events;
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  ASSERT_EQ(events.size(), 1u) << sent.err;
  EXPECT_EQ(events[0]["event"], "request-sent");
  EXPECT_EQ(events[0]["payload"]["requestId"], "5a1e0d3c-0000-4000-8000-000000000023");
  EXPECT_EQ(events[0]["payload"]["sent"]["method"], "GET");
  EXPECT_EQ(events[0]["payload"]["sent"]["url"], server.url("/orders/7"));
}

TEST(CallCommand, ExitCodes) {
  const struct {
    std::vector<std::string> arguments;
    int exit;
    std::string err;
  } cases[] = {
      {{"call", "app_info", "{}"}, 0, ""},
      // The command ran and failed: 1, its message on standard error.
      {{"call", "no_such_command"}, 1, "Unknown command `no_such_command`\n"},
      {{"call", "project_read", "{\"path\": \"/nonexistent/p.velmora.yaml\"}"}, 1, "/nonexistent/p.velmora.yaml: No such file or directory\n"},
      {{"call", "project_read", "{}"}, 1, "invalid args `path` for command `project_read`: command project_read missing required key path\n"},
      // The call itself is wrong: 2.
      {{"call", "app_info", "{x"}, 2, "velmora-cli: the arguments are not JSON\n"},
      {{"call", "app_info", std::string(300, '[') + std::string(300, ']')}, 2, "velmora-cli: the arguments are nested deeper than "},
      {{"call"}, 2, "command is required\nRun with --help for more information.\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = runCli(c.arguments);
    EXPECT_EQ(run.exit, c.exit) << c.arguments[1 % c.arguments.size()] << "\n" << run.err;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
    if (c.exit != 0) EXPECT_EQ(run.out, "");
  }
}

}  // namespace

// Ctrl+C while a command still works: a run waiting in a long delay step and a device grant
// still polling end at once with the code for an interrupt, the engine closing behind them.
TEST(CallCommand, CtrlCEndsACommandStillWorking) {
  LoopbackServer server{[](const ServedRequest& request) {
    if (request.target == "/device")
      return ServedResponse{200, "", {{"Content-Type", "application/json"}},
                            R"({"device_code":"dc","user_code":"AB-12","verification_uri":"https://id.example/device","interval":0,"expires_in":600})"};
    return ServedResponse{400, "", {{"Content-Type", "application/json"}}, R"({"error":"authorization_pending"})"};
  }};
  const json run{{"project", {{"id", "p"}, {"name", "P"}, {"testSuites", {{{"id", "s"}, {"name", "S"}, {"testCases", {{{"id", "c"}, {"name", "C"},
                  {"steps", {{{"id", "w"}, {"name", "Wait"}, {"type", "delay"}, {"delayMs", 600000}}}}}}}}}}}},
                 {"target", {{"kind", "case"}, {"id", "c"}}}};
  const json device{{"project", {{"id", "p"}, {"name", "P"}}},
                    {"auth", {{"type", "oauth2"}, {"oauth2", {{"grant", "deviceCode"}, {"clientId", "cli"}, {"tokenUrl", server.url("/token")},
                                                           {"deviceAuthorizationUrl", server.url("/device")}}}}},
                    {"flowId", "f"}};
  struct Case {
    const char* command;
    json args;
    const char* underWay;  // the event that shows the work has begun
  };
  for (const Case& c : {Case{"run_start", run, "\"stepStarted\""}, Case{"oauth_token", device, "\"oauth-device\""}}) {
    SCOPED_TRACE(c.command);
    velmora::test_support::CliProcess process({"call", c.command, c.args.dump()});
    ASSERT_NE(process.readUntil(c.underWay, std::chrono::seconds(30)).find(c.underWay), std::string::npos) << process.output;
    process.interrupt();
    EXPECT_EQ(process.finish(std::chrono::seconds(30)), 130) << process.output;
  }
}
