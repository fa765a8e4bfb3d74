// What velmora-cli says before any subcommand runs: a missing or unknown subcommand is named and
// every subcommand listed, a usage error (2).
#include "cli/cli_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using velmora::test_support::runCli;

TEST(Subcommands, AMissingOrUnknownSubcommandListsThemAll) {
  const std::string all = "call, mock, send, import, import-soapui, run, report, load, validate\n";
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"frobnicate"}, "velmora-cli: unknown subcommand \"frobnicate\"; the subcommands are: " + all},
      {{"--lang", "de", "sned", "x.yaml"}, "velmora-cli: unknown subcommand \"sned\"; the subcommands are: " + all},
      {{}, "velmora-cli: a subcommand is required: " + all},
  };
  for (const auto& c : cases) {
    const auto run = runCli(c.arguments);
    EXPECT_EQ(run.exit, 2);
    EXPECT_EQ(run.err, c.err + "Run with --help for more information.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(runCli({"--version"}).exit, 0);
}

}  // namespace
