#pragma once
// What a run works on: the project records (the run's own copy, changed in place by property
// writes), the running suite and case, the dependencies that reach the outside (sending,
// expansion, scripts, assertions, schemas), the exchanges of the case's last run and the
// cancel signal. Every property write is reported to the observer in the order it happens.
#include "core/execution/expansion.h"
#include "core/execution/script_sandbox.h"
#include "core/model/records.h"
#include "core/requests/exchange.h"
#include "core/testing/run_records.h"
#include "core/testing/run_signal.h"
#include "core/text/catalogue.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <variant>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::paths {
class JsonPaths;
}

namespace velmora::testing {

// A failure of a step whose message is the complete user-facing text.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a request step hands the sender: the step (with its request, and for REST its own
// method and path), the SOAP interface and operation it targets (SOAP only), and the
// runner's snapshot for the request's texts. `onSent` is called once the request is
// prepared, before the answer arrives.
struct SendInput {
  const model::Project& project;
  const model::TestStep& step;
  const model::SoapInterface* interface = nullptr;
  const model::SoapOperation* operation = nullptr;
  const execution::ExpansionSnapshot& snapshot;
  std::function<void(const requests::SentRecord&)> onSent;
};

struct RunDependencies {
  text::Language language = text::Language::en;
  const paths::JsonPaths* jsonPaths = nullptr;  // required
  // Sends one request step and waits for its exchange; absent: request steps fail.
  std::function<requests::Exchange(const SendInput&)> send;
  // Sends one request step and calls back with its exchange on any thread; when set, request
  // steps use it instead of `send` and the run goes on in the callback.
  std::function<void(const SendInput&, std::function<void(requests::Exchange)>)> sendAsync;
  // Runs a task on a worker thread (scripts, transfers, inline expressions), so it never holds
  // an event loop; absent: on the current thread.
  std::function<void(std::function<void()>)> offload;
  // Calls a task after a wait, at once when the run is cancelled; absent: delay steps wait on
  // the current thread.
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  // Expands texts against a snapshot (inline expressions included); absent: in place, without
  // inline expressions.
  std::function<std::vector<execution::ExpansionResult>(const std::vector<std::string>&,
                                                        const execution::ExpansionSnapshot&)>
      expandAll;
  // The host's system properties and environment variables.
  execution::ValueMap system;
  execution::ValueMap env;
  // The OAuth 2.0 token a script reads as ${#OAuth2#…}: the scope's values for the settings (the
  // project's), or the reason there are none; absent: the scope stays unresolved.
  std::function<std::variant<execution::ValueMap, std::string>(const model::AuthSettings&, const execution::ExpansionSnapshot&,
                                                               const std::string& projectId)>
      tokenScope;
  // Runs a script step's script; absent: script steps are skipped.
  std::function<execution::ScriptOutcome(const execution::ScriptRequest&)> runScript;
  // Evaluates one assertion (with expanded fields) on an exchange, with the schema errors
  // (nothing when no schema check was possible); absent: assertions are skipped.
  std::function<AssertionOutcome(const model::Assertion&, const requests::Exchange&,
                                 const std::optional<std::vector<std::string>>& schemaErrors)>
      evaluateAssertion;
  // The schema errors of a SOAP response body for an operation; nothing when no schema is known.
  std::function<std::optional<std::vector<std::string>>(const model::SoapInterface&, const model::SoapOperation&,
                                                        const std::string& body)>
      schemaErrors;
};

// A property written into the project during a run. `scope`: `project`, `environment`,
// `testSuite`, `testCase` (a property list, `ownerId` its owner) or `step` (`ownerId` the
// step: a properties step's property, or a request step's `Request`, `Endpoint` or request
// parameter named `name`).
struct PropertyWrite {
  std::string scope;
  std::string ownerId;
  std::string name;
  std::string value;
};

struct RunObserver {
  std::function<void(const CaseResult&, std::size_t position)> stepStarted;
  std::function<void(const CaseResult&, std::size_t position)> stepFinished;
  std::function<void(const PropertyWrite&)> propertyWritten;
  // A request step's request is prepared and on its way (case id, step result so far).
  std::function<void(const std::string& caseId, const StepResult&)> requestSent;
};

// Step id → the exchange of its last send; kept across runs of a case.
using ExchangeMap = std::map<std::string, requests::Exchange, std::less<>>;

struct RunContext {
  model::Project& project;
  std::string environmentId;  // the active environment, empty for none
  model::TestSuite& suite;
  model::TestCase& testCase;
  const RunDependencies& deps;
  ExchangeMap& exchanges;
  const RunSignal& signal;
  const RunObserver& observer;
  std::map<std::string, std::string, std::less<>> scriptResults;  // step id → result, this run only
  // Step results carry a copy of their exchange and sent record; a load run, which only
  // counts statuses and times, goes without (one body copy less per request).
  bool stepExchanges = true;
};

}  // namespace velmora::testing
