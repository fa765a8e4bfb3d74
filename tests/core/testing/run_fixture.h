#pragma once
// Small test cases for the runner: step builders, a run harness that records events and
// property writes, and a sender that sends REST steps to a loopback server.
#include "core/execution/expansion.h"
#include "core/paths/jsonpath.h"
#include "core/testing/runner.h"
#include "net/http_client.h"
#include "net/http_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace velmora::testing {

inline model::TestStep makeStep(std::string name, model::StepBody body) {
  model::TestStep step;
  // Built before name is moved from in the next line. Tests rely on the form, such as "id-Order"
  // for a step named "Order".
  step.id = "id-" + name;
  step.name = std::move(name);
  step.body = std::move(body);
  return step;
}

inline model::TestStep restStep(std::string name, std::string endpoint, std::string path,
                                model::HttpMethod method = model::HttpMethod::GET, std::string body = "") {
  model::RestRequestStep rest;
  rest.method = method;
  rest.path = std::move(path);
  rest.request.endpoint = std::move(endpoint);
  rest.request.body = std::move(body);
  model::TestStep step = makeStep(std::move(name), rest);
  // The id exists only once makeStep has run, and the step holds its own copy of the request by
  // then, so it is set through the variant.
  std::get<model::RestRequestStep>(step.body).request.id = step.id;
  return step;
}

inline model::TestStep propertiesStep(std::string name, std::vector<model::Property> properties) {
  return makeStep(std::move(name), model::PropertiesStep{std::move(properties)});
}

inline model::TestStep delayStep(std::string name, double ms) { return makeStep(std::move(name), model::DelayStep{ms}); }

inline model::TestStep gotoStep(std::string name, std::vector<model::GotoCondition> conditions) {
  return makeStep(std::move(name), model::GotoStep{std::move(conditions)});
}

inline model::TestStep scriptStep(std::string name, std::string code,
                                  model::ScriptLanguage language = model::ScriptLanguage::javascript) {
  return makeStep(std::move(name), model::ScriptStep{language, std::move(code)});
}

inline model::TestStep transferStep(std::string name, std::vector<model::PropertyTransfer> transfers) {
  return makeStep(std::move(name), model::TransferStep{std::move(transfers)});
}

inline model::PropertyTransfer transfer(model::TransferEnd source, model::TransferEnd target, std::string name = "T") {
  model::PropertyTransfer result;
  result.name = std::move(name);
  result.source = std::move(source);
  result.target = std::move(target);
  return result;
}

// Sends a REST step as written (placeholders expanded in place against the runner's
// snapshot) through the real HTTP client; a stand-in that keeps these tests on the runner.
inline requests::Exchange sendRestInPlace(net::HttpClient& http, const SendInput& input) {
  const auto& rest = std::get<model::RestRequestStep>(input.step.body);
  requests::Exchange exchange;
  // Expands one text and notes the names it could not resolve. A name missing in the endpoint, the
  // path and the body is listed once.
  auto expand = [&](const std::string& text) {
    execution::ExpansionResult result = execution::expandText(text, input.snapshot);
    for (auto& name : result.unresolved)
      if (std::find(exchange.unresolved.begin(), exchange.unresolved.end(), name) == exchange.unresolved.end())
        exchange.unresolved.push_back(name);
    return result.text;
  };
  // Methods other than POST go out as GET. The body is expanded and recorded in both cases but
  // sent with POST only.
  const std::string method(rest.method == model::HttpMethod::POST ? "POST" : "GET");
  exchange.sent = requests::SentRecord{method, expand(rest.request.endpoint) + expand(rest.path), {}, expand(rest.request.body), {}};
  // Reported before the request goes out, so the record also reaches the caller when the
  // connection fails.
  if (input.onSent) input.onSent(*exchange.sent);
  net::HttpRequest request{method, exchange.sent->url, {}, {}, 10000, {}};
  if (method == "POST") request.body = exchange.sent->body;
  // The callback shares ownership of the promise, because this function gives up after 30 s and an
  // answer arriving later must still find a promise to fill.
  auto answered = std::make_shared<std::promise<net::HttpOutcome>>();
  auto future = answered->get_future();
  net::httpRequest(http, request, [answered](net::HttpOutcome outcome) { answered->set_value(std::move(outcome)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    exchange.error = "no answer";
    return exchange;
  }
  net::HttpOutcome outcome = future.get();
  if (auto* response = std::get_if<net::HttpResponse>(&outcome)) exchange.response = std::move(*response);
  else exchange.error = std::get<net::Failure>(outcome).text;
  return exchange;
}

// One project with one suite and one case, the dependencies and a recording observer.
struct RunHarness {
  // The callbacks capture this and deps points at a member, so a copied or moved harness would
  // still work on the original. Use it in place.
  RunHarness() {
    project.id = "p1";
    project.name = "Shop";
    suite.id = "suite1";
    suite.name = "Suite";
    testCase.id = "case1";
    testCase.name = "Case";
    deps.jsonPaths = &jsonPaths;
    observer.propertyWritten = [this](const PropertyWrite& write) { writes.push_back(write); };
    observer.stepStarted = [this](const CaseResult& result, std::size_t position) {
      events.push_back("start " + result.steps[position].name);
    };
    observer.stepFinished = [this](const CaseResult& result, std::size_t position) {
      events.push_back("end " + result.steps[position].name + " " + std::string(toText(result.steps[position].status)));
    };
  }

  // Puts the case into the project and runs it; `testCase` then names the live copy's result.
  CaseResult run() {
    // The run changes this copy, and testCase stays the template for the next run. The signal,
    // exchanges, writes and events are kept between runs: a cancelled signal also cancels the next
    // run, and recorded writes pile up until a test clears them.
    project.testSuites = {suite};
    project.testSuites[0].testCases = {testCase};
    RunContext context = contextFor(project.testSuites[0].testCases[0]);
    CaseResult result = pendingCaseResult(context.testCase);
    runCase(context, result);
    return result;
  }

  // Needs the first suite to be in the project already, either through run() or filled by hand.
  // The given case is the one whose properties the steps change.
  RunContext contextFor(model::TestCase& live) {
    return RunContext{project, environmentId, project.testSuites[0], live, deps, exchanges, signal, observer, {}};
  }

  // Before the first run there is no suite, and at() then throws std::out_of_range.
  model::TestCase& liveCase() { return project.testSuites.at(0).testCases.at(0); }

  model::Project project;
  model::TestSuite suite;
  model::TestCase testCase;
  std::string environmentId;
  paths::JsonPaths jsonPaths;
  RunDependencies deps;
  ExchangeMap exchanges;
  RunSignal signal;
  RunObserver observer;
  std::vector<PropertyWrite> writes;
  std::vector<std::string> events;
};

// One text per step in the order of the case. The status of the case itself is not included, so
// tests check it separately.
inline std::vector<std::string> statuses(const CaseResult& result) {
  std::vector<std::string> texts;
  for (const auto& step : result.steps) texts.emplace_back(toText(step.status));
  return texts;
}

}  // namespace velmora::testing
