#include "sys/system_info.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace velmora::sys {
namespace {

namespace fs = std::filesystem;
using velmora::test_support::TempDir;

// A stand-in login shell: prints a greeting (as start-up files do), then runs the command.
fs::path fakeShell(const TempDir& dir, const std::string& name, const std::string& body) {
  fs::path path = dir / name;
  // The unnamed stream closes at the end of this statement; Linux refuses to execute a file still
  // open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

// Sets a variable for one test and restores it afterwards.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied, since setenv may invalidate the pointer from getenv; a variable that was unset stays
    // nullopt and is unset again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Not copied: the text must outlive this object, as string literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(LoginOutput, SkipsTheGreetingAndSplitsAtZeroCharacters) {
  const char raw[] = "Welcome!\n__VELMORA_ENV__\nA=1\0MULTI=line one\nline two\0\nB=x=y\0noequals\0=empty\0A=2\0";
  // The text has zeros inside, so its length comes from sizeof; minus 1 drops only the literal's
  // own terminator. Of the entries, A takes its last value, B splits at its first equals sign, and
  // the one without an equals sign and the one without a name are dropped.
  std::string output(raw, sizeof raw - 1);
  EnvironmentMap env = parseLoginOutput(output);
  EXPECT_EQ(env, (EnvironmentMap{{"A", "2"}, {"MULTI", "line one\nline two"}, {"B", "x=y"}}));
  EXPECT_TRUE(parseLoginOutput("no marker here\nA=1").empty());
  EXPECT_TRUE(parseLoginOutput("__VELMORA_ENV__").empty());
  // 0xFF cannot occur in UTF-8 and comes back as U+FFFD, whose bytes are EF BF BD.
  const char bad[] = "__VELMORA_ENV__\nBAD=\xFF\0";
  EXPECT_EQ(parseLoginOutput(std::string(bad, sizeof bad - 1)).at("BAD"), "\xEF\xBF\xBD");
}

TEST(LoginEnvironment, RunsTheShellOnceAndMergesUnderTheProcessEnvironment) {
  TempDir dir;
  fs::path counter = dir / "runs";
  // The script expects -ilc as first argument and the command as second. The exports it makes
  // before running that command are what the login map must contain.
  fs::path shell = fakeShell(dir, "login-sh",
                             "echo 'Hello from .profile'\n"
                             "echo run >> '" + counter.string() + "'\n"
                             "[ \"$1\" = -ilc ] || exit 3\n"
                             "export FROM_LOGIN='only login'\n"
                             "export VELMORA_TEST_BOTH='login value'\n"
                             "export WITH_BREAKS=\"$(printf 'a\\nb')\"\n"
                             "exec /bin/sh -c \"$2\"");
  // The script exports another value under the same name, so the check on info.env shows that the
  // process wins.
  ScopedVariable both("VELMORA_TEST_BOTH", "process value");
  LoginEnvironment login({shell.string(), std::chrono::milliseconds(3000)});
  login.start();
  EnvironmentMap first = login.get();
  EnvironmentMap second = login.get();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.at("FROM_LOGIN"), "only login");
  EXPECT_EQ(first.at("WITH_BREAKS"), "a\nb");

  SystemInfo info = systemInfo(first);
  EXPECT_EQ(info.env.at("FROM_LOGIN"), "only login");
  EXPECT_EQ(info.env.at("VELMORA_TEST_BOTH"), "process value");
  std::ifstream runs(counter);
  std::string line;
  int count = 0;
  while (std::getline(runs, line)) ++count;
  EXPECT_EQ(count, 1);
}

TEST(LoginEnvironment, ConcurrentCallersShareOneComputation) {
  TempDir dir;
  fs::path counter = dir / "runs";
  // The 0.3 second sleep gives the other threads time to call get() while the first computation
  // runs.
  fs::path shell = fakeShell(dir, "slow-sh", "echo run >> '" + counter.string() + "'\nsleep 0.3\nexec /bin/sh -c \"$2\"");
  LoginEnvironment login({shell.string(), std::chrono::milliseconds(3000)});
  std::vector<std::thread> callers;
  std::vector<EnvironmentMap> results(4);
  // Each thread writes its own element of a vector that is not resized, so no lock is needed.
  for (int i = 0; i < 4; ++i) callers.emplace_back([&, i] { results[i] = login.get(); });
  for (auto& caller : callers) caller.join();
  for (const auto& result : results) EXPECT_EQ(result, results[0]);
  EXPECT_FALSE(results[0].empty());
  std::ifstream runs(counter);
  std::string line;
  int count = 0;
  while (std::getline(runs, line)) ++count;
  EXPECT_EQ(count, 1);
}

TEST(LoginEnvironment, SlowMissingOrSilentShellsGiveAnEmptyMap) {
  TempDir dir;
  // The shell would take half a minute; the 300 ms limit ends the wait long before (the bound has
  // room for a busy machine).
  fs::path slow = fakeShell(dir, "slow-sh", "sleep 30\nexec /bin/sh -c \"$2\"");
  LoginEnvironment slowLogin({slow.string(), std::chrono::milliseconds(300)});
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(slowLogin.get().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));

  LoginEnvironment missing({(dir / "no-such-shell").string(), std::chrono::milliseconds(3000)});
  EXPECT_TRUE(missing.get().empty());

  fs::path silent = fakeShell(dir, "silent-sh", "env -0\nexit 1");
  LoginEnvironment noMarker({silent.string(), std::chrono::milliseconds(3000)});
  EXPECT_TRUE(noMarker.get().empty());

  fs::path failing = fakeShell(dir, "failing-sh", "export VELMORA_FROM_FAILING=yes\n/bin/sh -c \"$2\"\nexit 7");
  LoginEnvironment failed({failing.string(), std::chrono::milliseconds(3000)});
  const auto read = failed.get();  // the exit status does not matter
  ASSERT_TRUE(read.contains("VELMORA_FROM_FAILING"));
  EXPECT_EQ(read.at("VELMORA_FROM_FAILING"), "yes");
}

TEST(ChooseShell, PrefersShellThenZshThenSh) {
  auto everything = [](const char*) { return true; };
  auto nothing = [](const char*) { return false; };
  struct Case {
    std::optional<std::string> shell;
    bool (*exists)(const char*);
    std::string chosen;
  };
  // A shell that is named is taken without an existence test; an empty name counts as unset.
  const Case cases[] = {
      {"/usr/bin/fish", everything, "/usr/bin/fish"},
      {"/usr/bin/fish", nothing, "/usr/bin/fish"},
      {"", everything, "/bin/zsh"},
      {std::nullopt, everything, "/bin/zsh"},
      {"", nothing, "/bin/sh"},
      {std::nullopt, nothing, "/bin/sh"},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseShell(c.shell, c.exists), c.chosen) << c.shell.value_or("(unset)");
  // The variable is read from the environment; only invalid UTF-8 is passed over.
  ScopedVariable fish("SHELL", "/usr/bin/fish");
  EXPECT_EQ(chooseShell(), "/usr/bin/fish");
  ScopedVariable broken("SHELL", "/usr/bin/\xFF");
  // Only inequality is checked, because the fallback depends on the shells installed on the
  // machine.
  EXPECT_NE(chooseShell(), "/usr/bin/\xFF");
}

TEST(SystemInfo, PropertiesInOrderWithFallbacks) {
  ScopedVariable home("HOME", nullptr);
  ScopedVariable profile("USERPROFILE", "C:\\Users\\max");
  ScopedVariable user("USER", "\xFF");  // not UTF-8: the alternative is used
  ScopedVariable username("USERNAME", nullptr);
  ScopedVariable tmp("TMPDIR", nullptr);
  SystemInfo info = systemInfo({});
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.properties) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"user.home", "user.name", "user.dir", "java.io.tmpdir", "os.name", "os.arch",
                                            "file.separator", "line.separator"}));
  // Returns "?" for a missing key, which tells it apart from the empty value expected for
  // user.name.
  auto value = [&](const std::string& key) {
    for (const auto& [k, v] : info.properties)
      if (k == key) return v;
    return std::string("?");
  };
  EXPECT_EQ(value("user.home"), "C:\\Users\\max");
  EXPECT_EQ(value("user.name"), "");
  EXPECT_EQ(value("user.dir"), fs::current_path().string());
  EXPECT_EQ(value("java.io.tmpdir"), "/tmp");
  EXPECT_EQ(value("os.name"), "Linux");
  EXPECT_EQ(value("file.separator"), "/");
  EXPECT_EQ(value("line.separator"), "\n");
  EXPECT_EQ(info.env.count("USER"), 0u);  // not UTF-8: left out

  ScopedVariable tmpSet("TMPDIR", "/var/tmp");
  ScopedVariable homeSet("HOME", "/home/max");
  SystemInfo second = systemInfo({{"ONLY_LOGIN", "1"}});
  // Positions 0 and 3 are user.home and java.io.tmpdir in the order checked above.
  EXPECT_EQ(second.properties[0].second, "/home/max");
  EXPECT_EQ(second.properties[3].second, "/var/tmp");
  EXPECT_EQ(second.env.at("ONLY_LOGIN"), "1");
  EXPECT_EQ(second.env.at("HOME"), "/home/max");
}

}  // namespace
}  // namespace velmora::sys
