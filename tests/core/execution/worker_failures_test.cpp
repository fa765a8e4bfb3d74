// What a script or an expression ends with when its worker process fails, and what the worker
// can no longer do once it is confined. Stand-in workers are tiny shell programs that misbehave
// on their first start and then hand over to the real worker.
#include "core/execution/expression_worker.h"
#include "core/execution/script_sandbox.h"
#include "core/execution/worker_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmora::execution {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "velmora-worker-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every start does `misbehaviour` (the first records its process id) until the test puts a file
// "mended" beside it; from then on it is the real worker.
std::string standIn(const Folder& folder, const std::string& misbehaviour) {
  const fs::path program = folder.path() / "worker.sh";
  const std::string dir = folder.path().string();
  std::ofstream(program) << "#!/bin/sh\n"
                         << "if [ ! -e '" << dir << "/mended' ]; then\n"
                         << "  [ -e '" << dir << "/pid' ] || echo $$ > '" << dir << "/pid'\n"
                         << "  " << misbehaviour << "\n"
                         << "fi\n"
                         << "exec '" << jsWorkerProgram() << "' \"$@\"\n";
  fs::permissions(program, fs::perms::owner_all);
  return program.string();
}

// Reads the request's length (so the engine's write went through) and leaves the rest unread.
const std::string readRequest = "/usr/bin/head -c 4 >/dev/null; ";

// Live (not yet ended) processes of process group `group`; ended ones wait for whoever
// reaps orphans and do not count.
int liveMembers(pid_t group) {
  int live = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid pgrp ...
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    char state = 0;
    pid_t parent = 0, pgrp = 0;
    if (rest >> state >> parent >> pgrp && pgrp == group && state != 'Z' && state != 'X') ++live;
  }
  return live;
}

// The first stand-in and everything it started have ended (a kill takes effect within moments).
void expectNothingLeft(const Folder& folder) {
  std::ifstream file(folder.path() / "pid");
  pid_t pid = 0;
  if (!(file >> pid)) return;  // never started (missing program)
  int live = liveMembers(pid);
  for (int polls = 0; live > 0 && polls < 100; ++polls) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    live = liveMembers(pid);
  }
  EXPECT_EQ(live, 0) << "the worker " << pid << " or something it started is still running";
}

struct FailureCase {
  const char* name;
  std::string misbehaviour;  // "" : the program does not exist
  std::string scriptError;
  std::string expressionError;
};

const FailureCase failureCases[] = {
    {"missing program", "", "Scripts aren't available here", "Scripts aren't available here"},
    {"exits at once", "exit 0", "Script aborted", "Unknown error"},
    // The real worker ends so when it cannot install its confinement: it runs nothing unconfined.
    {"cannot confine itself", "exit 87", "Scripts aren't available here", "Scripts aren't available here"},
    {"exits with the memory code", readRequest + "exit 86", "Script aborted: it used too much memory",
     "Inline script aborted: it used too much memory"},
    // A child of its own sleeps on too: ending the worker must end it as well.
    {"sleeps past the deadline", readRequest + "/bin/sleep 30 & /bin/sleep 30", "Script aborted after 1 s (endless loop?)",
     "Inline script aborted after 1 s"},
    {"answers with a garbled frame", readRequest + "printf '\\005\\000\\000\\000{{{{{'; /bin/sleep 30", "Script aborted",
     "Unknown error"},
    {"answers with unreadable results",
     readRequest + "printf '\\034\\000\\000\\000{\"resultsAttached\":true}\\0009:x'; /bin/sleep 30", "Script aborted",
     "Unknown error"},
    {"announces an oversized frame", readRequest + "printf '\\377\\377\\377\\377xx'; /bin/sleep 30", "Script aborted",
     "Unknown error"},
    {"dies mid-run", readRequest + "kill -9 $$", "Script aborted", "Unknown error"},
};

std::string programFor(const Folder& folder, const FailureCase& c) {
  return c.misbehaviour.empty() ? (folder.path() / "no-such-worker").string() : standIn(folder, c.misbehaviour);
}

TEST(WorkerFailures, AScriptEndsWithItsOwnOutcomeAndTheNextScriptWorks) {
  for (const auto& c : failureCases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    {
      ScriptSandbox sandbox(std::chrono::milliseconds(1000), 512, programFor(folder, c));
      ScriptRequest request;
      request.code = "log.info('lost'); return 1";
      ScriptOutcome outcome = sandbox.runScript(request, text::Language::en);
      EXPECT_EQ(outcome.error, c.scriptError);
      EXPECT_TRUE(outcome.logs.empty());
      EXPECT_FALSE(outcome.result);
      expectNothingLeft(folder);
      if (!c.misbehaviour.empty()) {
        std::ofstream(folder.path() / "mended");
        request.code = "return 1 + 1";
        EXPECT_EQ(sandbox.runScript(request, text::Language::en).result, "2");
      }
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a worker was left as a child";
  }
}

TEST(WorkerFailures, AnExpressionBatchEndsWithItsOwnOutcomeAndTheNextBatchWorks) {
  for (const auto& c : failureCases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    {
      ExpressionWorker worker(std::chrono::milliseconds(1000), 512, programFor(folder, c));
      ExpansionSnapshot snapshot;
      snapshot.scopes["Project"] = {{"host", "example.org"}};
      auto results = worker.expandAll({"${#Project#host}", "${=1}"}, snapshot, text::Language::en);
      ASSERT_EQ(results.size(), 2u);
      // Plain placeholders are still expanded; every text carries the one error.
      EXPECT_EQ(results[0].text, "example.org");
      for (const auto& result : results) EXPECT_EQ(result.errors, std::vector<std::string>{c.expressionError});
      expectNothingLeft(folder);
      if (!c.misbehaviour.empty()) {
        std::ofstream(folder.path() / "mended");
        EXPECT_EQ(worker.expandAll({"${=6*7}"}, snapshot, text::Language::en).at(0).text, "42");
      }
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << "a worker was left as a child";
  }
}

// The real worker at a small memory bound stops itself, and that is what the user reads.
TEST(WorkerFailures, TheRealWorkerStopsAtItsMemoryBound) {
  const std::string grow = "const a = []; for (;;) a.push(new Array(1e6).fill(1.5))";
  ScriptSandbox sandbox(std::chrono::milliseconds(20000), 200);
  ScriptRequest request;
  request.code = grow;
  EXPECT_EQ(sandbox.runScript(request, text::Language::en).error, "Script aborted: it used too much memory");
  request.code = "return 'after'";
  EXPECT_EQ(sandbox.runScript(request, text::Language::en).result, "after");

  ExpressionWorker worker(std::chrono::milliseconds(20000), 200);
  auto result = worker.expandAll({"${=(() => { " + grow + " })()}"}, {}, text::Language::en).at(0);
  EXPECT_EQ(result.errors, std::vector<std::string>{"Inline script aborted: it used too much memory"});
  EXPECT_EQ(worker.expandAll({"${=6*7}"}, {}, text::Language::en).at(0).text, "42");
}

// A test build of the worker tries, from inside, what a script must not be able to do.
TEST(WorkerConfinement, FilesSocketsAndProgramsAreRefusedInsideTheWorker) {
  const std::string probes = jsWorkerProgram() + "-probes";
  ASSERT_TRUE(fs::exists(probes)) << probes;
  ::setenv("VELMORA_TEST_SECRET", "not for scripts", 1);
  WorkerProcess process(512, probes);
  auto ask = [&](const nlohmann::json& request) {
    auto answer = process.exchange(request.dump(), Clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(answer.status, WorkerProcess::Status::ok);
    return answer.status == WorkerProcess::Status::ok ? nlohmann::json::parse(answer.reply) : nlohmann::json{};
  };
  struct Case {
    const char* what;
    const char* expected;
  };
  const Case cases[] = {
      {"open", "refused: Operation not permitted"},    {"create", "refused: Operation not permitted"},
      {"socket", "refused: Operation not permitted"},  {"connect", "refused: Operation not permitted"},
      {"fork", "refused: Operation not permitted"},    {"exec", "refused: Operation not permitted"},
      {"environment", "empty"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask({{"op", "probe"}, {"what", c.what}}), (nlohmann::json{{"probe", c.expected}})) << c.what;
  EXPECT_FALSE(fs::exists("/tmp/velmora-probe-written"));
  // Still a working worker after all that.
  auto script = ask({{"op", "script"},
                     {"input", {{"kind", "test"}, {"code", "return new Date(0).toISOString() + ' ' + (6 * 7)"}, {"snapshot", nlohmann::json::object()}, {"steps", nlohmann::json::object()}}},
                     {"locale", "en"},
                     {"timeLimitMs", 2000}});
  EXPECT_EQ(script["output"]["result"], "1970-01-01T00:00:00.000Z 42") << script.dump();
  ::unsetenv("VELMORA_TEST_SECRET");
}

}  // namespace
}  // namespace velmora::execution
