// `velmora-cli run` as CI runs it: a fixture project against a local server, the exit codes,
// the per-case lines and summary, the JUnit file checked by xmllint against a JUnit schema and
// read by Python's xml.etree, and Ctrl+C in the middle of a run.
#include "cli/cli_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmora::test_support::CliProcess;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;
using velmora::test_support::TempDir;
using velmora::test_support::readFile;

const std::string fixtures = std::string(VELMORA_FIXTURES) + "/runs";

// Returns the command's standard output followed by "exit N", so one comparison checks both.
// Standard error is not captured, which is why callers that need it add 2>&1. If the command
// cannot be started the result is empty, without an exit part.
std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    output += "exit " + std::to_string(WEXITSTATUS(status));
  }
  return output;
}

// Serves a small shop whose answers depend only on the request, so the tests can run the project
// in any order. Login hands out the token T-9, and /order answers "ok": true only when the body
// carries it, which shows whether a value from one step reached the next. Unknown paths give 404,
// the source of the expected failure.
class RunCommand : public ::testing::Test {
 protected:
  RunCommand()
      : server([](const ServedRequest& request) -> ServedResponse {
          if (request.target == "/login") return {200, "", {{"Content-Type", "application/json"}}, R"({"token": "T-9"})"};
          if (request.target == "/order")
            return {200, "", {}, request.body.find("T-9") != std::string::npos ? R"({"ok": true})" : R"({"ok": false})"};
          if (request.target == "/started" || request.target == "/from-login") return {200, "", {}, "{}"};
          return {404, "", {}, "not here"};
        }) {
    std::string text = readFile(fixtures + "/ci-shop.velmora.yaml");
    // The port is known only once the server exists, so the project is written from a template for
    // each test.
    for (std::size_t at; (at = text.find("@PORT@")) != std::string::npos;) text.replace(at, 6, std::to_string(server.port()));
    std::ofstream(dir / "shop.velmora.yaml") << text;
  }
  std::string project() const { return (dir / "shop.velmora.yaml").string(); }

  LoopbackServer server;
  TempDir dir;
};

TEST_F(RunCommand, ExitCodesLinesAndSummary) {
  // Has an unclosed bracket, so it exists but cannot be parsed. The case that uses it expects the
  // file's name in the message.
  std::ofstream(dir / "broken.velmora.yaml") << "velmora: 1\nname: [unclosed\n";
  struct Case {
    std::vector<std::string> arguments;
    int exit;
    std::vector<std::string> shown;
  };
  // The counts add up across rows: Login flow sends 2 requests, and the whole project sends 3
  // because the failing case adds one and the skipped case none. One failed assertion makes the
  // exit code 1, while unknown names, unreadable files and missing arguments give 2. The suite
  // Slow is not part of these totals; the cancellation test names it explicitly.
  const Case cases[] = {
      {{"run", project(), "--case", "Login flow"}, 0,
       {"Orders › Login flow  Passed", "Cases: 1 passed, 0 failed, 0 skipped · 2 requests sent · 0 assertions failed"}},
      {{"run", project()}, 1,
       {"Orders › Login flow  Passed", "Orders › Broken & <odd>  Failed",
        "Cases: 1 passed, 1 failed, 1 skipped · 3 requests sent · 1 assertions failed"}},
      {{"--lang", "de", "run", project(), "--case", "Login flow"}, 0, {"Orders › Login flow  Erfolgreich", "Testfälle: 1 erfolgreich"}},
      {{"run", project(), "--suite", "Nope"}, 2, {"no test suite named Nope."}},
      {{"run", project(), "--case", "Nope"}, 2, {"no test case named Nope."}},
      {{"--lang", "de", "run", project(), "--suite", "Nope"}, 2, {"Das Projekt hat keine Testsuite namens Nope."}},
      {{"run", project(), "--env", "Prod"}, 2, {"The project has no environment named Prod."}},
      {{"--lang", "de", "run", project(), "--env", "Prod"}, 2, {"Das Projekt hat keine Umgebung namens Prod."}},
      {{"run", (dir / "missing.velmora.yaml").string()}, 2, {"No such file or directory"}},
      {{"run", (dir / "broken.velmora.yaml").string()}, 2, {"broken.velmora.yaml: "}},
      {{"run"}, 2, {"project is required"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    CliProcess process(c.arguments);
    // Compares the optional directly, so a run that does not end in time fails as well.
    EXPECT_EQ(process.finish(), c.exit) << process.output;
    for (const auto& text : c.shown) EXPECT_NE(process.output.find(text), std::string::npos) << text << "\n" << process.output;
    // A progress line is redrawn with a carriage return. Output goes to a pipe here, so not one
    // may appear, or CI logs would fill with fragments.
    EXPECT_EQ(process.output.find('\r'), std::string::npos) << "no progress line without a terminal";
  }
}

// As in the window (and as `send` does), #Env# placeholders see the login shell's environment.
TEST_F(RunCommand, EnvPlaceholdersSeeTheLoginShellsEnvironment) {
  // Stands in for the user's login shell. It exports a variable that exists nowhere else and then
  // runs its second argument, the command text after the option, with /bin/sh, so the command sees
  // the variable.
  const auto shell = dir / "login-sh";
  std::ofstream(shell) << "#!/bin/sh\nexport VELMORA_LOGIN_ONLY=from-login\nexec /bin/sh -c \"$2\"\n";
  // The script has to be executable to be started as a shell.
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  // A project with a single GET step whose path is the placeholder. Resolved, it becomes
  // /from-login, which the server answers with 200. Left empty or unresolved, the path is unknown,
  // the server gives 404 and the status assertion fails, so the exit code alone tells whether the
  // variable was seen.
  std::ofstream(dir / "env.velmora.yaml") << "velmora: 1\nid: 9b1f0000-0000-4000-8000-0000000000e1\nname: Env\ninterfaces: []\n"
                                             "testSuites:\n  - id: 9b1f0000-0000-4000-8000-0000000000e2\n    name: S\n"
                                             "    testCases:\n      - id: 9b1f0000-0000-4000-8000-0000000000e3\n        name: C\n"
                                             "        steps:\n          - id: 9b1f0000-0000-4000-8000-0000000000e4\n"
                                             "            name: Login\n            type: restRequest\n            serviceId: \"\"\n"
                                             "            resourceId: \"\"\n            method: GET\n"
                                             "            path: /${#Env#VELMORA_LOGIN_ONLY}\n"
                                             "            endpoint: http://127.0.0.1:" + std::to_string(server.port()) + "\n"
                                             "            assertions:\n              - type: httpStatus\n"
                                             "                name: HTTP-Status\n                codes: \"200\"\n";
  const char* old = std::getenv("SHELL");
  // Copied because setenv may invalidate the text getenv returned. Afterwards the old pointer
  // serves only to tell a variable that was unset from one that was empty.
  const std::string saved = old ? old : "";
  // Changes the test process itself, since the child inherits its environment when it is forked.
  setenv("SHELL", shell.c_str(), 1);
  CliProcess process({"run", (dir / "env.velmora.yaml").string()});
  const auto code = process.finish();
  // Restored before the checks, so the tests that follow in this process do not inherit the
  // changed shell.
  if (old) setenv("SHELL", saved.c_str(), 1);
  else unsetenv("SHELL");
  EXPECT_EQ(code, 0) << process.output;
  EXPECT_NE(process.output.find("S › C  Passed"), std::string::npos) << process.output;
}

TEST_F(RunCommand, OnATerminalAProgressLineNamesTheRunningStep) {
  // `script` gives the program a pseudo-terminal, as a person's shell would.
  const std::string shown = run("script -qec \"" + std::string(VELMORA_CLI) + " run '" + project() +
                                "' --case 'Login flow'\" /dev/null 2>&1");
  // A carriage return and ESC [K go to the start of the line and clear it. The result line begins
  // the same way, so it overwrites the progress text instead of following it.
  EXPECT_NE(shown.find("\r\033[KOrders › Login flow › Login …"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[KOrders › Login flow  Passed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("exit 0"), std::string::npos) << shown;
}

TEST_F(RunCommand, JUnitReportValidatesAndReadsAsCiToolsReadIt) {
  const auto junit = dir / "report.xml";
  const auto json = dir / "report.json";
  CliProcess process({"run", project(), "--junit", junit.string(), "--json", json.string()});
  // The failing case gives exit code 1, and both reports must be written all the same.
  ASSERT_EQ(process.finish(), 1) << process.output;
  // xmllint prints its verdict on standard error, so the streams are joined to compare it with the
  // exit code.
  EXPECT_EQ(run("xmllint --noout --schema " + fixtures + "/junit.xsd " + junit.string() + " 2>&1"),
            junit.string() + " validates\nexit 0");
  // Reads the report with an independent XML parser and prints one line per suite and case. A
  // failure takes precedence over a skip, and a case with neither counts as passed. Times vary, so
  // only whether they are zero or more is printed, as True.
  const std::string reader =
      "import sys, xml.etree.ElementTree as ET\n"
      "root = ET.parse(sys.argv[1]).getroot()\n"
      "print(root.tag, root.get('tests'), root.get('failures'), root.get('skipped'))\n"
      "for suite in root.iter('testsuite'):\n"
      "  print('suite', suite.get('name'), suite.get('tests'), suite.get('failures'), suite.get('skipped'))\n"
      "  for case in suite.iter('testcase'):\n"
      "    failure = case.find('failure')\n"
      "    skipped = case.find('skipped')\n"
      "    print(' case', case.get('name'), case.get('classname'), float(case.get('time')) >= 0,\n"
      "          'failure: ' + failure.get('message') + ' | ' + failure.text.strip() if failure is not None else\n"
      "          'skipped: ' + skipped.get('message') if skipped is not None else 'passed')\n";
  std::ofstream(dir / "read.py") << reader;
  // "Broken & <odd>" has to come back unchanged, which shows that special characters are escaped
  // in the file. The failure appears twice, first from the message attribute and then from the
  // element's text, which also carries the line about the aborted case.
  EXPECT_EQ(run("python3 " + (dir / "read.py").string() + " " + junit.string()),
            "testsuites 3 1 1\n"
            "suite Orders 3 1 1\n"
            " case Login flow CI shop.Orders True passed\n"
            " case Broken & <odd> CI shop.Orders True failure: Missing › HTTP-Status: Status 404, expected 200 | "
            "Missing › HTTP-Status: Status 404, expected 200\n"
            "Test case aborted after a failed step\n"
            " case Switched off CI shop.Orders True skipped: disabled\n"
            "exit 0");
  // The JSON report comes from the same run and identifies cases by their id, which stays valid
  // when a case is renamed.
  const std::string records = readFile(json);
  EXPECT_NE(records.find("\"project\": \"CI shop\""), std::string::npos);
  EXPECT_NE(records.find("\"caseId\": \"9b1f0000-0000-4000-8000-000000000021\""), std::string::npos);
}

TEST_F(RunCommand, CtrlCCancelsAndWritesWhatRan) {
  const auto junit = dir / "report.xml";
  CliProcess process({"run", project(), "--suite", "Slow", "--junit", junit.string()});
  // Waits up to 6 seconds (300 times 20 ms) for the first request. Only then is the run known to
  // be inside the slow case, so the interrupt hits a running step and not the start of the
  // program.
  for (int i = 0; i < 300 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(server.requests().empty()) << process.output;
  process.interrupt();
  // As in a shell, 130 stands for an end by Ctrl+C. The report checked below shows that the
  // program still finished its work.
  EXPECT_EQ(process.finish(std::chrono::seconds(30)), 130) << process.output;
  EXPECT_NE(process.output.find("Slow › Long wait  Cancelled"), std::string::npos) << process.output;
  // Nothing after the cancelled case may run or be listed.
  EXPECT_EQ(process.output.find("Never reached"), std::string::npos) << process.output;
  const std::string report = readFile(junit);
  EXPECT_NE(report.find("<testcase name=\"Long wait\""), std::string::npos) << report;
  // The cancelled case is recorded as skipped with a reason and not as a failure, so CI tools do
  // not count it as a broken test.
  EXPECT_NE(report.find("<skipped message=\"cancelled\"/>"), std::string::npos) << report;
  // A report cut short by the cancellation still has to be complete XML that fits the schema.
  EXPECT_EQ(run("xmllint --noout --schema " + fixtures + "/junit.xsd " + junit.string() + " 2>&1"), junit.string() + " validates\nexit 0");
}

}  // namespace
