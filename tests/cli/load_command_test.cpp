// `velmora-cli load` against a local server: exit codes, the tiles and the step table, the
// JSON statistics, overrides, and Ctrl+C during a long load test.
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

namespace {

using velmora::test_support::CliProcess;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;
using velmora::test_support::TempDir;
using velmora::test_support::readFile;

// The member order matters. The server's handler increments requests, so the counter is declared
// first and outlives the server. The constructor body then needs the server's port and the
// directory to write the project.
class LoadCommand : public ::testing::Test {
 protected:
  LoadCommand()
      : server([this](const ServedRequest& request) -> ServedResponse {
          // Counts every request, including those answered with 500, so the tests can compare the
          // load sent with the load reported.
          ++requests;
          // Only /items succeeds. A load test that calls another path therefore fails in every
          // run, which the Checkout cases use.
          if (request.target == "/items") return {200, "", {{"Content-Type", "application/json"}}, "[]"};
          return {500, "", {}, "broken"};
        }) {
    std::string text = readFile(std::string(VELMORA_FIXTURES) + "/load/load-shop.velmora.yaml");
    // Replaces every placeholder, six characters long, with the real port. The loop ends because a
    // port number never contains the placeholder again.
    for (std::size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(server.port()));
    std::ofstream(dir / "shop.velmora.yaml") << text;
  }
  std::string project() const { return (dir / "shop.velmora.yaml").string(); }

  std::atomic<int> requests{0};
  LoopbackServer server;
  TempDir dir;
};

TEST_F(LoadCommand, ExitCodesTilesAndTheStepTable) {
  struct Case {
    std::vector<std::string> arguments;
    int exit;
    std::vector<std::string> shown;
    int requests;
  };
  const Case cases[] = {
      {{"load", project(), "--test", "Browse/Steady"}, 0, {"12 runs\n", "0 failed (0.0 %)\n", " s done\n", "Steps\n", "Times in milliseconds."}, 12},
      {{"load", project(), "--test", "Browse/Steady", "--users", "2", "--runs", "5"}, 0, {"5 runs\n"}, 5},
      {{"load", project(), "--test", "Checkout/Steady"}, 0, {"3 failed (100.0 %)"}, 3},
      {{"load", project(), "--test", "Checkout/Steady", "--fail-on-errors"}, 1, {"3 runs"}, 3},
      {{"--lang", "de", "load", project(), "--test", "Browse/Steady", "--runs", "1"}, 0, {"1 Läufe", "0 fehlgeschlagen (0,0 %)", "Schritt"}, 1},
      {{"load", project(), "--test", "Steady"}, 2, {"no single load test named Steady"}, 0},
      {{"load", project(), "--test", "Nope"}, 2, {"no single load test"}, 0},
      {{"load", project(), "--test", "Nothing"}, 2, {"has no steps."}, 0},
      {{"--lang", "de", "load", project(), "--test", "Nothing"}, 2, {"Der Testfall Empty hat keine Schritte."}, 0},
      {{"--lang", "de", "load", project(), "--test", "Browse/Steady", "--env", "Prod"}, 2, {"Das Projekt hat keine Umgebung namens Prod."}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--seconds", "1", "--runs", "2"}, 2, {"exclude each other"}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--users", "0"}, 2, {"--users: expected a number from 1 to 100000, not 0\n"}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--seconds", "-1"}, 2, {"--seconds: expected a number above 0, not -1\n"}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--seconds", "nan"}, 2, {"--seconds: expected a number above 0, not nan\n"}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--runs", "1e999"}, 2, {"--runs: expected a number above 0, not 1e999\n"}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--ramp-up", "soon"}, 2, {"--ramp-up: expected a number of at least 0, not soon\n"}, 0},
      {{"load", project(), "--test", "Browse/Steady", "--users", "600", "--runs", "2"}, 0, {"asks for 600 users and starts 500, the limit", "2 runs\n"}, 2},
      {{"load", project(), "--test", "Browse/Steady", "--users", "600", "--max-users", "700", "--runs", "2"}, 0, {"2 runs\n"}, 2},
      {{"load", project(), "--test", "Browse/Steady", "--max-users", "0"}, 2, {"--max-users: expected a number from 1 to 100000, not 0\n"}, 0},
      {{"load", (dir / "missing.yaml").string(), "--test", "Steady"}, 2, {"missing.yaml: No such file or directory\n"}, 0},
      {{"load", project()}, 2, {"--test"}, 0},
  };
  for (const auto& c : cases) {
    requests = 0;
    CliProcess process(c.arguments);
    const auto code = process.finish();
    SCOPED_TRACE(process.output);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, c.exit);
    for (const auto& text : c.shown) EXPECT_NE(process.output.find(text), std::string::npos) << text;
    EXPECT_EQ(requests.load(), c.requests);
  }
}

TEST_F(LoadCommand, StepTableRowsAndJsonStatistics) {
  const auto json = dir / "stats.json";
  const auto html = dir / "load.html";
  CliProcess process({"load", project(), "--test", "Browse/Steady", "--json", json.string(), "--html", html.string()});
  ASSERT_EQ(process.finish(), 0) << process.output;
  const auto stats = nlohmann::json::parse(readFile(json));
  EXPECT_EQ(stats["steps"][0]["samples"], 12);
  EXPECT_LE(stats["steps"][0]["p50"], stats["steps"][0]["p99"]);
  const std::string page = readFile(html);
  EXPECT_NE(page.find("<title>Load test report: Steady</title>"), std::string::npos);
  EXPECT_NE(page.find("id=\"runs-chart\""), std::string::npos);
  EXPECT_EQ(CliProcess({"load", project(), "--test", "Browse/Steady", "--runs", "1", "--html", (dir / "no" / "x.html").string()}).finish(), 2);
  EXPECT_EQ(stats["status"], "done");
  EXPECT_EQ(stats["runs"], 12);
  EXPECT_EQ(stats["steps"][0]["name"], "List items");
  EXPECT_EQ(stats["steps"][0]["count"], 12);
  EXPECT_FALSE(stats["timeline"].empty());
  // Header and one row per step, numbers in the header's order.
  const auto row = process.output.find("List items");
  ASSERT_NE(row, std::string::npos);
  std::istringstream line(process.output.substr(row + std::string("List items").size()));
  std::int64_t count = 0, min = 0, avg = 0, p90 = 0, p95 = 0, p99 = 0, max = 0, last = 0, errors = -1;
  line >> count >> min >> avg >> p90 >> p95 >> p99 >> max >> last >> errors;
  EXPECT_EQ(count, 12);
  EXPECT_EQ(errors, 0);
  EXPECT_LE(min, avg);
  EXPECT_LE(avg, max);
  EXPECT_LE(p90, p95);
  EXPECT_LE(p95, p99);
  EXPECT_LE(p99, max);
  const auto header = process.output.find("\nStep ");
  ASSERT_NE(header, std::string::npos) << process.output;
  std::istringstream words(process.output.substr(header + 1, process.output.find('\n', header + 1) - header - 1));
  std::vector<std::string> columns;
  for (std::string word; words >> word;) columns.push_back(word);
  EXPECT_EQ(columns, (std::vector<std::string>{"Step", "Count", "Min", "Ø", "90", "%", "95", "%", "99", "%", "Max", "Last", "Errors"}));
}

TEST_F(LoadCommand, CtrlCCancelsAndStillReports) {
  const auto json = dir / "cancelled.json";
  CliProcess process({"load", project(), "--test", "Long", "--json", json.string()});
  // Waits up to 5 seconds (500 times 10 ms) until the program has blocked SIGINT. A signal sent
  // earlier would simply kill it, with no report to check.
  for (int i = 0; i < 500 && !process.interruptBlocked(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(process.interruptBlocked());
  process.interrupt();
  const auto code = process.finish(std::chrono::seconds(30));
  ASSERT_TRUE(code.has_value()) << "a ten-minute delay ends at once";
  // 130 is 128 + 2. finish gives the same number when SIGINT kills the program, so the summary and
  // the JSON status below are what prove an orderly end.
  EXPECT_EQ(*code, 130);
  EXPECT_NE(process.output.find("0 runs\n"), std::string::npos) << process.output;
  EXPECT_NE(process.output.find("cancelled"), std::string::npos) << process.output;
  EXPECT_EQ(nlohmann::json::parse(readFile(json))["status"], "cancelled");
}

}  // namespace
