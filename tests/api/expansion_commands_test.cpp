// Expansion and script commands through the command table.
#include "api/command_table.h"
#include "api/commands.h"
#include "command_call.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace velmora::api {
namespace {

struct ExpansionCommands : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);

  Reply call(const std::string& name, const Json& args) {
    return callCommand(table, services.runtime, name, args);
  }
};

TEST_F(ExpansionCommands, SnapshotOfAProjectThenExpandTexts) {
  // The data holds the edge cases: a property without a name, the name n twice, and host set at
  // project, environment and suite level.
  const Json project = Json::parse(R"({"id":"p","name":"Demo",
    "properties":[{"name":"host","value":"dev"},{"name":"","value":"skipped"},{"name":"n","value":"1"},{"name":"n","value":"2"}],
    "environments":[{"id":"e1","name":"Prod","properties":[{"name":"host","value":"prod"}]}],
    "interfaces":[],"definitions":{},"board":[],"collections":[],"restServices":[],
    "testSuites":[{"id":"s","name":"S","properties":[{"name":"host","value":"suite"}],"testCases":[]}],"mockServices":[]})");
  Reply snapshot = call("expansion_snapshot", {{"project", project}, {"environmentId", "e1"}, {"env", {{"HOME", "/h"}}}});
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // The environment's prod covers the project's dev, the nameless entry is dropped and the later n
  // wins. No suite was named, so there is no TestSuite scope.
  EXPECT_EQ(snapshot.result()["scopes"], Json::parse(R"({"Project":{"host":"prod","n":"2"}})"));
  // An unknown environment only means no overlay, so host stays dev; an unknown suite, further
  // down, is an error.
  Reply noOverlay = call("expansion_snapshot", {{"project", project}, {"environmentId", "gone"}, {"testSuiteId", "s"}});
  ASSERT_TRUE(noOverlay.ok()) << noOverlay.error();
  EXPECT_EQ(noOverlay.result()["scopes"]["Project"]["host"], "dev");
  EXPECT_EQ(noOverlay.result()["scopes"]["TestSuite"]["host"], "suite");
  EXPECT_FALSE(call("expansion_snapshot", {{"project", project}, {"testSuiteId", "nope"}}).ok());

  // The first text takes host from the overlaid scope and HOME from the env given to the snapshot.
  // In the second, 1+1 gives 2, and the unknown name expands to nothing but is reported.
  Reply expanded = call("expand_texts", {{"texts", {"${host}|${#Env#HOME}", "${=1+1}${missing}"}},
                                         {"snapshot", snapshot.result()}});
  ASSERT_TRUE(expanded.ok()) << expanded.error();
  EXPECT_EQ(expanded.result(), Json::parse(R"([{"text":"prod|/h","unresolved":[],"errors":[]},
                                               {"text":"2","unresolved":["missing"],"errors":[]}])"));
  // A system value must be text; the number 1 makes the whole snapshot invalid.
  Reply bad = call("expand_texts", {{"texts", {"x"}}, {"snapshot", {{"system", {{"a", 1}}}}}});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("invalid args `snapshot`"), std::string::npos) << bad.error();
}

TEST_F(ExpansionCommands, PlaceholdersInUtf16Offsets) {
  // ä is one UTF-16 unit and the emoji two, so the first placeholder starts at 3 and ends at 7.
  // The quoted brace does not close the second, which runs for 7 units to 14. The last one is
  // never closed and is not listed.
  Reply list = call("placeholders_list", {{"text", "ä😀${a}${=\"}\"}${open"}});
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list.result(), Json::parse(R"([{"start":3,"end":7,"expression":"a"},
                                           {"start":7,"end":14,"expression":"=\"}\""}])"));
}

TEST_F(ExpansionCommands, ManyPlaceholdersKeepTheirOffsets) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "ä😀${p}";
  Reply list = call("placeholders_list", {{"text", text}});
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list.result().size(), 2000u);
  // Each round is 3 units of text and 4 of placeholder.
  EXPECT_EQ(list.result()[1999]["start"], 1999 * 7 + 3);
  // The last placeholder runs from 13996 to 14000, the very end of the text.
  EXPECT_EQ(list.result()[1999]["end"], 2000 * 7);
}

TEST_F(ExpansionCommands, ScriptRun) {
  // The script returns a number, but the result holds it as the text "42".
  Reply run = call("script_run", {{"input", {{"kind", "test"}, {"code", "log.info('hi'); return 6 * 7"}}}, {"locale", "de"}});
  ASSERT_TRUE(run.ok()) << run.error();
  EXPECT_EQ(run.result(), Json::parse(R"({"logs":[{"level":"info","message":"hi"}],"changes":[],"context":{},"result":"42"})"));
  // The German text follows the locale argument; the language in services was not touched.
  Reply german = call("script_run", {{"input", {{"code", "assert(false)"}}}, {"locale", "de"}});
  EXPECT_EQ(german.result()["error"], "Assertion fehlgeschlagen");
  EXPECT_FALSE(call("script_run", {{"input", {{"kind", "other"}}}}).ok());
}

}  // namespace
}  // namespace velmora::api
