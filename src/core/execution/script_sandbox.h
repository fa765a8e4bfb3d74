#pragma once
// The script sandbox: user scripts (script steps, mock dispatch scripts) run in a JavaScript
// worker process of their own, 5 s per script, with a memory bound. A script sees only its
// objects (log, context, scopes, steps, request, json/jsonPath/xpath, assert) and the
// language's built-ins: no network, files, storage or modules.
#include "core/execution/expansion.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::execution {

class WorkerProcess;

// What a script sees of an earlier step; absent fields are left out.
struct StepView {
  std::optional<std::string> request;
  std::optional<std::string> rawRequest;
  std::optional<std::string> response;
  std::optional<double> status;
  std::optional<double> timeMs;
  std::optional<ValueMap> properties;
  bool operator==(const StepView&) const = default;
};

// The request a mock received.
struct MockRequestView {
  std::string method;
  std::string path;
  ValueMap query;
  ValueMap headers;  // lower-case names
  std::string body;
  bool operator==(const MockRequestView&) const = default;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The latest request step's exchange of the case, as `pm.request` and `pm.response` show it.
struct SentView {
  std::string method;
  std::string url;
  HeaderList headers;
  std::string body;
  bool operator==(const SentView&) const = default;
};

struct ResponseView {
  int code = 0;
  std::string status;  // the reason text
  HeaderList headers;
  std::string body;
  double timeMs = 0;
  bool operator==(const ResponseView&) const = default;
};

struct ScriptRequest {
  std::string kind = "test";  // `test` or `mock`
  std::string code;
  ExpansionSnapshot snapshot;
  std::map<std::string, StepView, std::less<>> steps;
  std::optional<MockRequestView> request;
  std::optional<SentView> sent;          // script steps after a request step that was sent
  std::optional<ResponseView> response;  // and answered
  std::optional<std::string> language;  // `groovy` is not run
};

struct LogLine {
  std::string level;  // info, warn, error
  std::string message;
  bool operator==(const LogLine&) const = default;
};

struct PropertyChange {
  std::string scope;  // Project, TestSuite, TestCase
  std::string name;
  std::string value;
  bool operator==(const PropertyChange&) const = default;
};

// One `pm.test` of a script, in the order the script ran them.
struct ScriptTest {
  std::string name;
  std::string status;  // passed, failed, skipped
  std::string message;
  bool operator==(const ScriptTest&) const = default;
};

struct ScriptOutcome {
  std::vector<LogLine> logs;
  std::vector<PropertyChange> changes;             // in the order the script made them
  std::vector<std::pair<std::string, std::string>> context;  // in the order of first assignment
  std::vector<ScriptTest> tests;
  std::optional<std::string> result;
  std::optional<std::string> error;
  std::optional<std::string> skipped;  // why the script was not run (Groovy)
};

class ScriptSandbox {
 public:
  // `workerProgram` "": the installed worker (tests pass stand-ins).
  explicit ScriptSandbox(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(5000),
                         std::size_t memoryLimitMb = 512, std::string workerProgram = "");
  ~ScriptSandbox();
  ScriptSandbox(const ScriptSandbox&) = delete;
  ScriptSandbox& operator=(const ScriptSandbox&) = delete;

  // Runs one script; never fails, every failure is the outcome's `error`. Thread-safe: scripts
  // run one after another, and the time limit counts from the hand-over.
  ScriptOutcome runScript(const ScriptRequest& request, text::Language language);

 private:
  std::chrono::milliseconds timeLimit_;
  std::unique_ptr<WorkerProcess> process_;
};

}  // namespace velmora::execution
