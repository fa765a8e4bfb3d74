#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "command_call.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>

namespace velmora::api {
namespace {

// 10 s instead of the helper's default 60.
Reply call(const CommandTable& table, Runtime& runtime, const std::string& name, const Json& args) {
  return callCommand(table, runtime, name, args, std::chrono::seconds(10));
}

struct Fixture : ::testing::Test {
  NoEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
};

TEST_F(Fixture, UnknownCommandFailsWithItsName) {
  Reply reply = call(table, services.runtime, "no_such_command", Json::object());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "Unknown command `no_such_command`");
}

TEST_F(Fixture, AppInfoRoundTrips) {
  Reply reply = call(table, services.runtime, "app_info", Json::object());
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.result()["name"], "Velmora");
  EXPECT_EQ(reply.result()["version"], "1.1.0");
}

TEST_F(Fixture, SetLanguageChangesTheEngineLanguage) {
  ASSERT_TRUE(call(table, services.runtime, "set_language", Json{{"language", "de"}}).ok());
  EXPECT_EQ(services.language.load(), text::Language::de);
  // Asked again through a second command, to show that the setting outlives the call that made it.
  EXPECT_EQ(call(table, services.runtime, "app_info", Json::object()).result()["language"], "de");
}

TEST_F(Fixture, BadArgumentsFailWithADecodingMessage) {
  struct Case {
    Json args;
    const char* fragment;
  };
  // A missing key, a wrong type, null and an unsupported value: the reason differs, but the
  // opening that names argument and command must be the same.
  const Case cases[] = {
      {Json::object(), "missing required key language"},
      {Json{{"language", 3}}, "expected a string"},
      {Json{{"language", nullptr}}, "null"},
      {Json{{"language", "fr"}}, "expected \"de\" or \"en\""},
  };
  for (const auto& c : cases) {
    Reply reply = call(table, services.runtime, "set_language", c.args);
    ASSERT_FALSE(reply.ok()) << c.args.dump();
    EXPECT_NE(reply.error().find("invalid args `language` for command `set_language`"), std::string::npos) << reply.error();
    EXPECT_NE(reply.error().find(c.fragment), std::string::npos) << reply.error();
  }
  // None of the refused calls may have touched the language, which starts as en.
  EXPECT_EQ(services.language.load(), text::Language::en);
}

TEST(CommandTable, HandlerDoesNotRunWhenDecodingFails) {
  Runtime runtime(2);
  CommandTable table;
  std::atomic<int> ran{0};
  table.add("needs_port", {Runs::async, {{"port", Arg::integer}}, [&ran](const Arguments& args, Respond respond) {
                             args.u16("port");
                             ++ran;
                             respond(Reply::null());
                           }});
  EXPECT_FALSE(call(table, runtime, "needs_port", Json{{"port", 70000}}).ok());
  EXPECT_FALSE(call(table, runtime, "needs_port", Json{{"port", -1}}).ok());
  EXPECT_FALSE(call(table, runtime, "needs_port", Json{{"port", "80"}}).ok());
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(call(table, runtime, "needs_port", Json{{"port", 8080}}).ok());
  EXPECT_EQ(ran.load(), 1);
}

// A handler reading a name or kind it did not declare fails every call, so its tests show it.
TEST(CommandTable, ReadingAnUndeclaredArgumentFails) {
  Runtime runtime(1);
  CommandTable table;
  table.add("declares_port", {Runs::immediate, {{"port?", Arg::integer}}, [](const Arguments& args, Respond respond) {
              args.has("port");
              args.text(args.has("host") ? "host" : "port");
              respond(Reply::null());
            }});
  const Reply undeclared = call(table, runtime, "declares_port", Json{{"port", 80}});
  ASSERT_FALSE(undeclared.ok());
  EXPECT_EQ(undeclared.error(), "command `declares_port` reads the undeclared argument `host`");
  table.add("reads_port_as_text", {Runs::immediate, {{"port?", Arg::integer}}, [](const Arguments& args, Respond respond) {
              args.text("port");
              respond(Reply::null());
            }});
  const Reply otherKind = call(table, runtime, "reads_port_as_text", Json{{"port", 80}});
  ASSERT_FALSE(otherKind.ok());
  EXPECT_EQ(otherKind.error(), "command `reads_port_as_text` reads its argument `port` as another kind than declared");
}

TEST(CommandTable, AStrayExceptionBecomesAFailureNotACrash) {
  Runtime runtime(1);
  CommandTable table;
  table.add("boom", {Runs::async, {}, [](const Arguments&, Respond) { throw std::runtime_error("kaputt"); }});
  Reply reply = call(table, runtime, "boom", Json::object());
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(), "kaputt");
}

TEST(CommandTable, ResultTextWritesInvalidUtf8AsReplacementCharacters) {
  // A lone E9 byte is not valid UTF-8, and the JSON library's default dump would throw on it. The
  // text carries EF BF BD, which is U+FFFD, in its place.
  EXPECT_EQ(Reply::value(Json{{"path", "/tmp/caf\xE9"}}).resultText(), "{\"path\":\"/tmp/caf\xEF\xBF\xBD\"}");
  EXPECT_EQ(Reply::null().resultText(), "null");
}

TEST(CommandTable, ArgumentsMustBeAnObject) {
  Runtime runtime(1);
  CommandTable table;
  table.add("noop", {Runs::immediate, {}, [](const Arguments&, Respond respond) { respond(Reply::null()); }});
  EXPECT_FALSE(call(table, runtime, "noop", Json::array()).ok());
  EXPECT_TRUE(call(table, runtime, "noop", Json::object()).ok());
}

}  // namespace
}  // namespace velmora::api
