/*
 * Checks how a snapshot is put together from a project, its suite and test case, and which step
 * values are collected for a set of texts. Project properties are overlaid with those of the
 * chosen environment. For step values, stepEntries finds the placeholders, asks a reader for the
 * property and applies the path, if there is one.
 */
#include "core/execution/snapshot.h"

#include "core/model/records.h"
#include "core/paths/jsonpath.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

TEST(Snapshot, ProjectScopeWithTheActiveEnvironmentLaidOver) {
  model::Project project;
  // The entry without a name is dropped, and of two entries with the same name the later one wins,
  // so n becomes 2.
  project.properties = {{"host", "dev"}, {"", "skipped"}, {"n", "1"}, {"n", "2"}};
  project.environments = std::vector<model::Environment>{{"e1", "Prod", {{"host", "prod"}, {"extra", "x"}}}};
  model::TestSuite suite;
  suite.properties = {{"s", "suite"}};
  model::TestCase testCase;
  testCase.properties = {{"c", "case"}};

  EXPECT_EQ(projectScope(project, "e1"), (ValueMap{{"host", "prod"}, {"n", "2"}, {"extra", "x"}}));
  EXPECT_EQ(projectScope(project, ""), (ValueMap{{"host", "dev"}, {"n", "2"}}));
  EXPECT_EQ(projectScope(project, "gone"), (ValueMap{{"host", "dev"}, {"n", "2"}}));

  auto snapshot = expansionSnapshot(project, &suite, &testCase, "e1", {{"os.name", "Linux"}}, {{"HOME", "/h"}});
  EXPECT_EQ(snapshot.scopes.size(), 3u);
  EXPECT_EQ(snapshot.scopes["TestCase"], (ValueMap{{"c", "case"}}));
  EXPECT_EQ(snapshot.system, (ValueMap{{"os.name", "Linux"}}));
  // Steps and context stay absent, which is not the same as an empty map.
  EXPECT_FALSE(snapshot.steps);
  EXPECT_FALSE(snapshot.context);
  EXPECT_EQ(expansionSnapshot(project, nullptr, nullptr, "", {}, {}).scopes.size(), 1u);
}

TEST(Snapshot, StepEntriesReadAndSelect) {
  const StepPropertyReader read = [](std::string_view step, std::string_view property) -> std::optional<std::string> {
    if (step == "Get customer" && property == "Response") return std::string(R"({"id": 7, "tags": ["a"]})");
    if (step == "Soap" && property == "Response") return std::string("<r><id>9</id></r>");
    if (step == "Broken") throw std::runtime_error("cannot read");
    return std::nullopt;
  };
  ExpansionSnapshot snapshot;
  // No text below names Soap, so its entry in the result shows that scope values are searched for
  // placeholders too.
  snapshot.scopes["Project"] = {{"fromScope", "${Soap#Response#//id}"}};
  paths::JsonPaths jsonPaths;
  // A path without a match, a reader that throws, an unknown step and an invalid path each leave
  // out just their own entry.
  const ValueMap entries = stepEntries(
      {"${Get customer#Response} ${Get customer#Response#$.id} ${Get customer#Response#$.tags}",
       "${Get customer#Response#$.none} ${Broken#Response} ${Missing#Response} ${#Project#x} ${=a#b} ${x${y}#z}",
       "${Get customer#Response#$[}"},
      snapshot, read, jsonPaths, text::Language::en);
  const ValueMap expected{{"Get customer#Response", R"({"id": 7, "tags": ["a"]})"},
                          {"Get customer#Response#$.id", "7"},
                          {"Get customer#Response#$.tags", "[\"a\"]"},
                          {"Soap#Response#//id", "9"}};
  EXPECT_EQ(entries, expected);
}

}  // namespace
}  // namespace velmora::execution
