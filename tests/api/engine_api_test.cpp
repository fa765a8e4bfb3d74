#include "api/commands.h"
#include "api/services.h"
#include "command_call.h"
#include "support/command_description.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::api {
namespace {

std::string lines(const std::vector<std::string>& problems) {
  std::string out;
  for (const auto& problem : problems) out += problem + "\n";
  return out;
}

// The page's types come from the description: a command or argument renamed on one side only
// fails here (the window's commands are held against it in the host's tests).
TEST(EngineApi, TheDescriptionListsEveryEngineCommandWithTheArgumentsItsHandlerReads) {
  NoEvents events;
  Services services{events};
  const CommandTable table = buildCommandTable(services);
  const auto problems = test_support::descriptionMismatches(table, false);
  EXPECT_TRUE(problems.empty()) << lines(problems);
}

// The comparison itself: each kind of drift is named.
TEST(EngineApi, EveryKindOfDriftIsReported) {
  CommandTable table;
  const auto noop = [](const Arguments&, Respond respond) { respond(Reply::null()); };
  table.add("app_info", {Runs::async, {{"verbose", Arg::boolean}}, noop});
  table.add("set_language", {Runs::immediate, {{"language?", Arg::integer}}, noop});
  table.add("mock_log", {Runs::immediate, {}, noop});
  table.add("no_such_command", {Runs::immediate, {}, noop});
  const auto problems = test_support::descriptionMismatches(table, false);
  const auto reports = [&](const std::string& text) {
    return std::find(problems.begin(), problems.end(), text) != problems.end();
  };
  EXPECT_TRUE(reports("app_info: runs async in the table, not as described")) << lines(problems);
  EXPECT_TRUE(reports("app_info: the handler declares `verbose`, the description does not")) << lines(problems);
  EXPECT_TRUE(reports("set_language: `language` is integer in the handler, text in the description")) << lines(problems);
  EXPECT_TRUE(reports("set_language: `language` is optional in the handler, not in the description")) << lines(problems);
  EXPECT_TRUE(reports("mock_log: the description lists `mockServiceId`, the handler does not")) << lines(problems);
  EXPECT_TRUE(reports("path_eval: described, not in the command table")) << lines(problems);
  EXPECT_TRUE(reports("no_such_command: in the command table, not described")) << lines(problems);
  EXPECT_FALSE(reports("shell_set_title: described, not in the command table")) << lines(problems);
}

}  // namespace
}  // namespace velmora::api
