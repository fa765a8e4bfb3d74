#include "host/shell.h"
#include "host/updater.h"
#include "support/command_description.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace velmora::host {
namespace {

struct SilentSink : api::EventSink {
  void emit(const std::string&, const api::Json&, api::DeliveryReport) override {}
};

// The page's types of the shell's and updater's commands come from the same description as the
// engine's: a renamed command or argument fails here.
TEST(WindowCommands, TheDescriptionListsEveryWindowCommandWithTheArgumentsItsHandlerReads) {
  SilentSink sink;
  Shell shell(nullptr, sink);
  Updater updater({}, std::filesystem::temp_directory_path(), sink, shell);
  api::CommandTable table;
  shell.registerCommands(table);
  updater.registerCommands(table);
  std::string problems;
  for (const auto& problem : test_support::descriptionMismatches(table, true)) problems += problem + "\n";
  EXPECT_EQ(problems, "");
}

}  // namespace
}  // namespace velmora::host
