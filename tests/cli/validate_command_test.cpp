// `velmora-cli validate` as a user runs it: a WSDL file, a response file or standard input, the
// errors on standard output and the exit code saying whether the response complies.
#include "cli/cli_process.h"
#include "support/int_response_wsdl.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

const std::string& wsdl = velmora::testing::intResponseWsdl;
const auto response = velmora::testing::intResponse;

using Result = velmora::testing::ShellRun;

// GoogleTest builds a new fixture object for each test, so each one gets its own directory and
// input files.
class ValidateCommand : public ::testing::Test {
 protected:
  velmora::testing::TempDir dir;

  // Each stream is a temporary that is destroyed at the end of its statement, so the files are
  // flushed and closed before the program reads them. The value 1 fits the schema's int, x
  // doesn't.
  void SetUp() override {
    std::ofstream(dir / "s.wsdl") << wsdl;
    std::ofstream(dir / "ok.xml") << response("1");
    std::ofstream(dir / "bad.xml") << response("x");
  }

  // Runs the program through the shell (the arguments are our own paths and words).
  Result run(const std::string& arguments) { return velmora::testing::runInShell("", arguments, dir / "out.txt"); }
  std::string path(const char* name) { return (dir / name).string(); }
};

TEST_F(ValidateCommand, ExitCodeAndTextsSayWhetherTheResponseComplies) {
  const std::string description = path("s.wsdl");
  struct Case {
    std::string arguments;
    int exit;
    std::string out;
  };
  // Exit code 0 means the response complies, 1 that it doesn't, and 2 that no check was possible.
  // The third row leaves out the response path and lets the shell redirect the file to standard
  // input. The braces in {urn:a}B reach the program unchanged, as a shell expands only braces with
  // a comma or a range. In the last row get exists, but not in a binding called Other.
  const Case cases[] = {
      {"validate " + description + " get " + path("ok.xml"), 0, "Matches the schema\n"},
      {"validate " + description + " get " + path("bad.xml"), 1, "/getResponse/n: “x” isn't an integer (int)\n"},
      {"validate " + description + " get < " + path("bad.xml"), 1, "/getResponse/n: “x” isn't an integer (int)\n"},
      {"--lang de validate " + description + " get " + path("bad.xml"), 1, "/getResponse/n: „x“ ist keine ganze Zahl (int)\n"},
      {"validate --json " + description + " get " + path("ok.xml"), 0, "{\n  \"errors\": []\n}\n"},
      {"validate --binding {urn:a}B " + description + " get " + path("ok.xml"), 0, "Matches the schema\n"},
      {"validate " + description + " nope " + path("ok.xml"), 2, "The WSDL has no operation nope.\n"},
      {"validate --binding Other " + description + " get " + path("ok.xml"), 2, "The WSDL has no operation get.\n"},
  };
  for (const auto& c : cases) {
    Result result = run(c.arguments);
    EXPECT_EQ(result.exit, c.exit) << c.arguments << "\n" << result.out;
    EXPECT_EQ(result.out, c.out) << c.arguments;
  }
  // These runs compare only the exit code: an unreadable response, an unreadable WSDL and an
  // absent operation argument each give 2, which keeps them apart from a response that breaks the
  // schema.
  EXPECT_EQ(run("validate " + description + " get " + path("missing.xml")).exit, 2);
  EXPECT_EQ(run("validate " + path("missing.wsdl") + " get " + path("ok.xml")).exit, 2);
  EXPECT_EQ(run("validate " + description).exit, 2) << "the operation is required";
}

}  // namespace
