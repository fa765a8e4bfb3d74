// The file and project commands through the command table, on real temporary folders.
#include "api/command_table.h"
#include "api/commands.h"
#include "support/temp_dir.h"
#include "sys/system_info.h"
#include "command_call.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <future>

namespace velmora::api {
namespace {

struct ProjectCommands : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
  velmora::test_support::TempDir dir;

  Reply call(const std::string& name, const Json& args) {
    return callCommand(table, services.runtime, name, args);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
};

TEST_F(ProjectCommands, WriteThenReadGivesTheProjectBack) {
  // Empty lists are spelled out because the project read back is compared with this one as a
  // whole.
  Json project = Json::parse(R"({"id":"p","name":"Demo","properties":[{"name":"a","value":"1"}],"interfaces":[],
    "definitions":{},"board":[],"collections":[],"restServices":[],"testSuites":[],"mockServices":[]})");
  ASSERT_TRUE(call("project_write", {{"path", path("demo.velmora.yaml")}, {"project", project}}).ok());
  Reply read = call("project_read", {{"path", path("demo.velmora.yaml")}});
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.result(), project);

  Reply text = call("read_text_file", {{"path", path("demo.velmora.yaml")}});
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text.result().get<std::string>().starts_with("# Velmora-Projekt\nvelmora: 1\n"));
  // Formatting must give the very text that project_write put into the file, and parsing that text
  // must give the project again.
  Reply formatted = call("project_format", {{"project", project}});
  EXPECT_EQ(formatted.result(), text.result());
  EXPECT_EQ(call("project_parse", {{"text", text.result()}}).result(), project);
}

TEST_F(ProjectCommands, FailuresAreTheMessages) {
  EXPECT_EQ(call("project_read", {{"path", path("missing.yaml")}}).error(), path("missing.yaml") + ": No such file or directory");
  EXPECT_EQ(call("project_parse", {{"text", "velmora: 2\nid: p\nname: P\n"}}).error(),
            "The file comes from a newer Velmora version (format 2). Please update Velmora.");
  ASSERT_TRUE(call("set_language", {{"language", "de"}}).ok());
  EXPECT_EQ(call("project_format", {{"project", Json{{"name", "x"}}}}).error(), "id: Text erwartet");
  EXPECT_EQ(call("project_write", {{"path", path("no/dir.yaml")}, {"project", Json{{"id", "p"}, {"name", "x"}}}}).error(),
            path("no/dir.yaml") + ": No such file or directory");
  EXPECT_FALSE(call("project_write", {{"path", path("x.yaml")}}).ok());  // decoding message
  // The file's own refusals follow the interface language.
  std::ofstream(path("locked.yaml")) << "keep";
  std::filesystem::permissions(path("locked.yaml"), std::filesystem::perms::owner_read);
  EXPECT_EQ(call("write_text_file", {{"path", path("locked.yaml")}, {"content", "x"}}).error(),
            path("locked.yaml") + ": Die Datei ist schreibgeschützt und wird nicht überschrieben");
  ASSERT_TRUE(call("set_language", {{"language", "en"}}).ok());
  EXPECT_EQ(call("project_write", {{"path", path("locked.yaml")}, {"project", Json{{"id", "p"}, {"name", "x"}}}}).error(),
            path("locked.yaml") + ": the file is read-only, so it isn't overwritten");
  EXPECT_EQ(call("project_read", {{"path", "/dev/zero"}}).error(),
            "/dev/zero: not a regular file (a device, pipe or socket), so it isn't read");
}

TEST_F(ProjectCommands, WriteTextFileAndSystemInfo) {
  ASSERT_TRUE(call("write_text_file", {{"path", path("a.txt")}, {"content", "hallo"}}).ok());
  EXPECT_EQ(call("read_text_file", {{"path", path("a.txt")}}).result(), "hallo");
  // A login shell the test controls: its environment shows up under the process's own.
  std::string shell = path("sh");
  // Called as a shell with a flag and a command, the script finds the command in $2. Its "hi"
  // imitates start-up files that print something, which must not end up in the environment. The
  // temporary stream closes at the end of the statement, so the script is complete before it runs.
  std::ofstream(shell) << "#!/bin/sh\necho hi\nexport VELMORA_LOGIN_ONLY=yes\nexec /bin/sh -c \"$2\"\n";
  // Without the execute permission the script could not be started as a shell.
  std::filesystem::permissions(shell, std::filesystem::perms::owner_all);
  // Has to be put in place before the first system_info call, because the values are kept from
  // then on.
  services.loginEnvironment = std::make_shared<sys::LoginEnvironment>(
      sys::LoginEnvironment::Options{shell, std::chrono::milliseconds(3000)});
  Reply info = call("system_info", Json::object());
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.result()["properties"].size(), 8u);
  EXPECT_EQ(info.result()["properties"]["line.separator"], "\n");
  EXPECT_EQ(info.result()["env"]["VELMORA_LOGIN_ONLY"], "yes");
  // Asked for once: later commands get the same values without reading them again.
  setenv("VELMORA_SET_LATER", "1", 1);
  // A second reading would pick up VELMORA_SET_LATER and make the two results differ.
  EXPECT_EQ(call("system_info", Json::object()).result(), info.result());
  // The environment belongs to the whole process, so the variable is removed again for the tests
  // that follow.
  unsetenv("VELMORA_SET_LATER");
}

}  // namespace
}  // namespace velmora::api
