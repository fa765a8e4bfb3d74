// Runs split over CI machines: the shards of `velmora-cli run --shard K/N` are disjoint, cover
// the whole run and merge back (`velmora-cli report merge`) into the whole run's report.
#include "cli/cli_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using velmora::test_support::CliProcess;
using velmora::test_support::TempDir;
using velmora::test_support::readFile;

std::string id(int n) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "9b1f0000-0000-4000-8000-%012d", n);
  return buffer;
}

// Three suites of cases with 1 to 7 steps; "Case 1.2" fails (a goto with no response to check)
// and "Case 2.3" is disabled.
std::string shardProject() {
  std::string yaml = "velmora: 1\nid: " + id(1) + "\nname: Shards\ninterfaces: []\ntestSuites:\n";
  int next = 100;
  for (int s = 1; s <= 3; ++s) {
    yaml += "  - id: " + id(next++) + "\n    name: Suite " + std::to_string(s) + "\n    testCases:\n";
    for (int c = 1; c <= 4 + s; ++c) {
      const std::string name = "Case " + std::to_string(s) + "." + std::to_string(c);
      yaml += "      - id: " + id(next++) + "\n        name: " + name + "\n        abortOnError: false\n";
      if (name == "Case 2.3") yaml += "        disabled: true\n";
      yaml += "        steps:\n";
      for (int step = 0; step < 1 + (s * 3 + c) % 7; ++step) {
        yaml += "          - id: " + id(next++) + "\n            name: Step " + std::to_string(step) + "\n";
        yaml += name == "Case 1.2" && step == 0 ? "            type: goto\n            conditions: []\n"
                                                : "            type: properties\n            properties: []\n";
      }
    }
  }
  return yaml;
}

// Case id → (suite name, status, number of steps) of every case a JSON report holds, run or left out.
std::map<std::string, std::string> casesOf(const std::string& path) {
  const Json report = Json::parse(readFile(path));
  std::map<std::string, std::string> cases;
  for (const Json& suite : report["suites"]) {
    for (const Json& c : suite["cases"])
      cases[c["caseId"]] = suite["name"].get<std::string>() + "|" + c["name"].get<std::string>() + "|" +
                           c["status"].get<std::string>() + "|" + std::to_string(c["steps"].size());
    for (const Json& c : suite["skippedCases"])
      cases[c["caseId"]] = suite["name"].get<std::string>() + "|" + c["name"].get<std::string>() + "|disabled";
  }
  return cases;
}

// The suites' case names in report order, one line per suite.
std::string orderOf(const std::string& path) {
  std::string order;
  const Json report = Json::parse(readFile(path));
  for (const Json& suite : report["suites"]) {
    order += suite["name"].get<std::string>() + ":";
    for (const Json& c : suite["cases"]) order += " " + c["name"].get<std::string>();
    order += "\n";
  }
  return order;
}

class ShardedRuns : public ::testing::Test {
 protected:
  ShardedRuns() { std::ofstream(dir / "shards.velmora.yaml") << shardProject(); }
  std::string project() const { return (dir / "shards.velmora.yaml").string(); }
  std::string file(const std::string& name) const { return (dir / name).string(); }
  TempDir dir;
};

TEST_F(ShardedRuns, ShardsAreDisjointCoverTheRunAndMergeIntoIt) {
  CliProcess whole({"run", project(), "--json", file("whole.json"), "--junit", file("whole.xml")});
  ASSERT_EQ(whole.finish(), 1) << whole.output;
  const auto all = casesOf(file("whole.json"));
  ASSERT_EQ(all.size(), 18u);

  for (int count : {1, 2, 3, 5}) {
    SCOPED_TRACE("N = " + std::to_string(count));
    std::vector<std::string> merge{"report", "merge"};
    std::map<std::string, std::string> union_;
    std::vector<std::size_t> stepsPerShard;
    for (int index = 1; index <= count; ++index) {
      const std::string shard = std::to_string(index) + "/" + std::to_string(count);
      const std::string json = file("shard-" + std::to_string(index) + ".json");
      CliProcess run({"run", project(), "--shard", shard, "--json", json});
      const auto code = run.finish();
      ASSERT_TRUE(code == 0 || code == 1) << run.output;
      std::size_t steps = 0;
      for (const auto& [caseId, entry] : casesOf(json)) {
        EXPECT_TRUE(union_.emplace(caseId, entry).second) << "in two shards: " << entry;
        if (entry.ends_with("disabled")) continue;
        steps += std::stoul(entry.substr(entry.rfind('|') + 1));
      }
      stepsPerShard.push_back(steps);
      // The same shard again gives the same cases.
      CliProcess again({"run", project(), "--shard", shard, "--json", file("again.json")});
      again.finish();
      EXPECT_EQ(casesOf(file("again.json")), casesOf(json));
      merge.push_back(json);
    }
    EXPECT_EQ(union_, all);
    // Balanced: no shard carries more than the lightest one plus the largest case (7 steps).
    EXPECT_LE(*std::ranges::max_element(stepsPerShard) - *std::ranges::min_element(stepsPerShard), 7u);

    for (const std::string& name : {"merged.json", "merged.xml", "merged.html"}) std::filesystem::remove(file(name));
    merge.insert(merge.end(), {"--json", file("merged.json"), "--junit", file("merged.xml"), "--html", file("merged.html")});
    CliProcess merged(merge);
    EXPECT_EQ(merged.finish(), 1) << merged.output;
    EXPECT_NE(merged.output.find(std::to_string(count) + " reports merged · Cases: 16 passed, 1 failed, 1 skipped"), std::string::npos)
        << merged.output;
    EXPECT_EQ(casesOf(file("merged.json")), all);
    EXPECT_EQ(orderOf(file("merged.json")), orderOf(file("whole.json")));
    // The merged JUnit report is the whole run's but for the times.
    auto withoutTimes = [](std::string xml) {
      for (std::size_t at = 0; (at = xml.find("time=\"", at)) != std::string::npos;) {
        const auto end = xml.find('"', at + 6);
        xml.replace(at, end + 1 - at, "time=\"\"");
        at += 7;
      }
      return xml;
    };
    EXPECT_EQ(withoutTimes(readFile(file("merged.xml"))), withoutTimes(readFile(file("whole.xml"))));
    EXPECT_NE(readFile(file("merged.html")).find("Case 1.2"), std::string::npos);
  }
}

TEST_F(ShardedRuns, WrongShardsAndReportsAreUsageErrors) {
  CliProcess first({"run", project(), "--shard", "1/2", "--json", file("a.json")});
  first.finish();
  std::ofstream(file("other.json")) << R"({"project": "Other", "suites": []})";
  std::ofstream(file("broken.json")) << R"({"project": "Shards", "suites": [{"name": 1}]})";
  struct Case {
    std::vector<std::string> arguments;
    std::string shown;
  };
  const Case cases[] = {
      {{"run", project(), "--shard", "0/2"}, "--shard wants K/N with 1 ≤ K ≤ N (got 0/2)."},
      {{"run", project(), "--shard", "3/2"}, "(got 3/2)"},
      {{"run", project(), "--shard", "1-2"}, "(got 1-2)"},
      {{"--lang", "de", "run", project(), "--shard", "x"}, "--shard erwartet K/N"},
      {{"report", "merge", file("a.json"), file("a.json")}, "The test case Case "},
      {{"report", "merge", file("a.json"), file("other.json")}, "Other: a report of another project than Shards"},
      {{"report", "merge", file("broken.json")}, "broken.json: not a report of velmora-cli run: `suiteId`: missing"},
      {{"report", "merge", file("missing.json")}, "missing.json"},
      {{"report", "merge"}, "reports is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    CliProcess process(c.arguments);
    EXPECT_EQ(process.finish(), 2) << process.output;
    EXPECT_NE(process.output.find(c.shown), std::string::npos) << process.output;
  }
}

// The merged HTML report masks what the project holds as secret when it is given the project.
TEST_F(ShardedRuns, MergedHtmlMasksTheProjectsSecrets) {
  std::ofstream(dir / "secret.velmora.yaml")
      << "velmora: 1\nid: " << id(1) << "\nname: Secret\ninterfaces: []\n"
      << "properties:\n  - name: apiKey\n    value: key-4711-secret\n"
      << "auth:\n  type: bearer\n  token: ${#Project#apiKey}\n"
      << "testSuites:\n  - id: " << id(2) << "\n    name: S\n    testCases:\n      - id: " << id(3) << "\n        name: C\n"
      << "        steps:\n          - id: " << id(4) << "\n            name: Call\n            type: restRequest\n"
      << "            serviceId: \"\"\n            resourceId: \"\"\n            method: GET\n"
      << "            path: /x?key=${#Project#apiKey}\n            endpoint: http://127.0.0.1:1\n            timeoutMs: 5000\n";
  CliProcess run({"run", file("secret.velmora.yaml"), "--json", file("secret.json"), "--html", file("run.html")});
  ASSERT_EQ(run.finish(), 1) << run.output;
  EXPECT_EQ(readFile(file("run.html")).find("key-4711-secret"), std::string::npos);
  ASSERT_NE(readFile(file("secret.json")).find("key-4711-secret"), std::string::npos) << "the run's records keep what was sent";

  CliProcess bare({"report", "merge", file("secret.json"), "--html", file("bare.html")});
  bare.finish();
  EXPECT_NE(readFile(file("bare.html")).find("key-4711-secret"), std::string::npos) << "without the project nothing says it is secret";
  CliProcess masked({"report", "merge", file("secret.json"), "--project", file("secret.velmora.yaml"), "--html", file("masked.html")});
  EXPECT_EQ(masked.finish(), 1) << masked.output;
  const std::string html = readFile(file("masked.html"));
  EXPECT_EQ(html.find("key-4711-secret"), std::string::npos);
  EXPECT_NE(html.find("/x?key=••••••"), std::string::npos);
}

}  // namespace
