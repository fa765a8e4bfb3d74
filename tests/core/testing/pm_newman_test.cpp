// The same collection test script in newman and in a script step after the same request to
// the same local server: every pm.test passes or fails alike.
#include "core/execution/script_sandbox.h"
#include "core/testing/run_fixture.h"
#include "core/testing/runner_send.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace velmora::testing {
namespace {

using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;

const std::string newman = std::string(VELMORA_SOURCE_DIR) + "/tests/peers/node_modules/newman/bin/newman.js";

// One line per test; some pass, some fail, one throws a TypeError.
const char* const testLines[] = {
    "pm.test('status 201', () => pm.response.to.have.status(201));",
    "pm.test('status 200', () => pm.response.to.have.status(200));",
    "pm.test('status by reason', () => pm.response.to.have.status('Created'));",
    "pm.test('not status 201', () => pm.response.to.not.have.status(201));",
    "pm.test('success', () => pm.response.to.be.success);",
    "pm.test('ok on 201', () => pm.response.to.be.ok);",
    "pm.test('client error', () => pm.response.to.be.clientError);",
    "pm.test('header', () => pm.response.to.have.header('X-Id'));",
    "pm.test('header any case', () => pm.response.to.have.header('x-id'));",
    "pm.test('header value', () => pm.response.to.have.header('X-Id', '42'));",
    "pm.test('header wrong value', () => pm.response.to.have.header('X-Id', '41'));",
    "pm.test('header missing', () => pm.response.to.have.header('X-None'));",
    "pm.test('headers get', () => pm.expect(pm.response.headers.get('x-id')).to.equal('42'));",
    "pm.test('json body', () => pm.response.to.have.jsonBody());",
    "pm.test('json body path', () => pm.response.to.have.jsonBody('owner.id'));",
    "pm.test('json body path value', () => pm.response.to.have.jsonBody('owner.id', 7));",
    "pm.test('json body wrong value', () => pm.response.to.have.jsonBody('owner.id', 8));",
    "pm.test('json body missing path', () => pm.response.to.have.jsonBody('owner.name'));",
    "pm.test('be json', () => pm.response.to.be.json);",
    "pm.test('expect response status', () => pm.expect(pm.response).to.have.status(201));",
    "pm.test('code', () => pm.expect(pm.response.code).to.equal(201));",
    "pm.test('reason', () => pm.expect(pm.response.status).to.equal('Created'));",
    "pm.test('text', () => pm.expect(pm.response.text()).to.include('Ada'));",
    "pm.test('time', () => pm.expect(pm.response.responseTime).to.be.below(10000));",
    "pm.test('equal', () => pm.expect(pm.response.json().name).to.equal('Ada'));",
    "pm.test('equal fails', () => pm.expect(pm.response.json().name).to.equal('Bob'));",
    "pm.test('equal object fails', () => pm.expect(pm.response.json().owner).to.equal({id: 7}));",
    "pm.test('eql object', () => pm.expect(pm.response.json().owner).to.eql({id: 7}));",
    "pm.test('eql object fails', () => pm.expect(pm.response.json().owner).to.eql({id: 7, x: 1}));",
    "pm.test('deep equal', () => pm.expect(pm.response.json().tags).to.deep.equal(['a', 'b']));",
    "pm.test('include member', () => pm.expect(pm.response.json().tags).to.include('b'));",
    "pm.test('include object member fails', () => pm.expect([{a: 1}]).to.include({a: 1}));",
    "pm.test('deep include object member', () => pm.expect([{a: 1}]).to.deep.include({a: 1}));",
    "pm.test('include substring', () => pm.expect('hello world').to.include('lo w'));",
    "pm.test('include subset', () => pm.expect({a: 1, b: 2}).to.include({a: 1}));",
    "pm.test('include subset fails', () => pm.expect({a: 1, b: 2}).to.include({a: 2}));",
    "pm.test('not include', () => pm.expect([1, 2]).to.not.include(3));",
    "pm.test('property', () => pm.expect(pm.response.json()).to.have.property('id'));",
    "pm.test('property value', () => pm.expect(pm.response.json()).to.have.property('id', 42));",
    "pm.test('property wrong value', () => pm.expect(pm.response.json()).to.have.property('id', '42'));",
    "pm.test('property chain', () => pm.expect(pm.response.json()).to.have.property('owner').that.has.property('id').which.equals(7));",
    "pm.test('property missing', () => pm.expect({}).to.have.property('x'));",
    "pm.test('not property', () => pm.expect({}).to.not.have.property('x'));",
    "pm.test('a string', () => pm.expect('x').to.be.a('string'));",
    "pm.test('an array', () => pm.expect([]).to.be.an('array'));",
    "pm.test('an object', () => pm.expect({}).to.be.an('object'));",
    "pm.test('null is no object', () => pm.expect(null).to.be.an('object'));",
    "pm.test('array is no object', () => pm.expect([]).to.be.an('object'));",
    "pm.test('a number', () => pm.expect(1).to.be.a('number'));",
    "pm.test('above and below', () => pm.expect(5).to.be.above(4).and.below(6));",
    "pm.test('below fails', () => pm.expect(5).to.be.below(5));",
    "pm.test('at least', () => pm.expect(5).to.be.at.least(5));",
    "pm.test('at most fails', () => pm.expect(5).to.be.at.most(4));",
    "pm.test('ok truthy', () => pm.expect(1).to.be.ok);",
    "pm.test('ok falsy', () => pm.expect('').to.be.ok);",
    "pm.test('not ok', () => pm.expect(0).to.not.be.ok);",
    "pm.test('exist', () => pm.expect(0).to.exist);",
    "pm.test('not exist', () => pm.expect(undefined).to.not.exist);",
    "pm.test('null exists', () => pm.expect(null).to.exist);",
    "pm.test('true', () => pm.expect(true).to.be.true);",
    "pm.test('false fails', () => pm.expect(0).to.be.false);",
    "pm.test('null', () => pm.expect(null).to.be.null);",
    "pm.test('undefined', () => pm.expect(undefined).to.be.undefined);",
    "pm.test('empty', () => pm.expect([]).to.be.empty);",
    "pm.test('empty fails', () => pm.expect('x').to.be.empty);",
    "pm.test('length', () => pm.expect([1, 2]).to.have.lengthOf(2));",
    "pm.test('match', () => pm.expect('abc').to.match(/b/));",
    "pm.test('one of', () => pm.expect(2).to.be.oneOf([1, 2]));",
    "pm.test('throws', () => { const o = undefined; o.x; });",
    "pm.test('environment', () => { pm.environment.set('v', 'x'); pm.expect(pm.environment.get('v')).to.equal('x'); });",
    "pm.test('environment unset', () => { pm.environment.unset('v'); pm.expect(pm.environment.get('v')).to.be.undefined; });",
    "pm.test('variables', () => { pm.variables.set('w', 'y'); pm.expect(pm.variables.get('w')).to.equal('y'); });",
    "pm.test('collection variables', () => { pm.collectionVariables.set('c', 3); pm.expect(pm.collectionVariables.has('c')).to.be.true; });",
    "pm.test('request url', () => pm.expect(pm.request.url.toString()).to.include('/item?q=1'));",
    "pm.test('request method', () => pm.expect(pm.request.method).to.equal('POST'));",
    "pm.test('request header', () => pm.expect(pm.request.headers.get('X-Trace')).to.equal('t1'));",
    "pm.test('request body', () => pm.expect(JSON.parse(pm.request.body.raw).n).to.equal(1));",
    "pm.test('message', () => pm.expect(1, 'count').to.equal(1));",
    "pm.test('globals', () => { pm.globals.set('g', 'z'); pm.expect(pm.globals.get('g')).to.equal('z'); });",
    "pm.test('within', () => pm.expect(5).to.be.within(1, 5));",
    "pm.test('within fails', () => pm.expect(6).to.be.within(1, 5));",
    "pm.test('keys', () => pm.expect({a: 1, b: 2}).to.have.all.keys('a', 'b'));",
    "pm.test('keys fails', () => pm.expect({a: 1, b: 2}).to.have.keys('a'));",
    "pm.test('any keys', () => pm.expect({a: 1, b: 2}).to.have.any.keys('a', 'c'));",
    "pm.test('instance of', () => pm.expect([]).to.be.an.instanceof(Array));",
    "pm.test('body object', () => pm.response.to.have.body({id: 42, name: 'Ada', tags: ['a', 'b'], owner: {id: 7}}));",
    "pm.test('body text fails', () => pm.response.to.have.body('nope'));",
};

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Verdicts = std::vector<std::pair<std::string, bool>>;

Verdicts newmanVerdicts(const velmora::test_support::TempDir& dir, const std::string& url, const std::string& script) {
  std::vector<std::string> lines{script};
  const nlohmann::json collection = {
      {"info", {{"name", "pm"}, {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}}},
      {"item", {{{"name", "Item"},
                 {"request", {{"method", "POST"}, {"url", url}, {"header", {{{"key", "X-Trace"}, {"value", "t1"}}}},
                              {"body", {{"mode", "raw"}, {"raw", "{\"n\": 1}"}}}}},
                 {"event", {{{"listen", "test"}, {"script", {{"type", "text/javascript"}, {"exec", lines}}}}}}}}}};
  std::ofstream(dir / "pm.postman_collection.json") << collection.dump();
  const auto report = dir / "newman.json";
  shell("node '" + newman + "' run '" + (dir / "pm.postman_collection.json").string() +
        "' --reporters json --reporter-json-export '" + report.string() + "' >/dev/null 2>&1");
  Verdicts verdicts;
  const auto peer = nlohmann::json::parse(readAll(report));
  for (const auto& execution : peer["run"]["executions"])
    for (const auto& assertion : execution["assertions"])
      verdicts.emplace_back(assertion["assertion"].get<std::string>(), !assertion.contains("error"));
  return verdicts;
}

TEST(PmPeer, EveryTestPassesOrFailsAsInNewman) {
  if (!std::ifstream(newman)) GTEST_SKIP() << "newman is not installed (scripts/bootstrap.sh installs tests/peers)";
  LoopbackServer server([](const ServedRequest&) -> ServedResponse {
    return {201, "", {{"Content-Type", "application/json"}, {"X-Id", "42"}},
            R"({"id": 42, "name": "Ada", "tags": ["a", "b"], "owner": {"id": 7}})"};
  });
  std::string script;
  for (const char* line : testLines) script += std::string(line) + "\n";
  velmora::test_support::TempDir dir;
  const Verdicts expected = newmanVerdicts(dir, server.url("/item?q=1"), script);
  ASSERT_EQ(expected.size(), std::size(testLines));

  net::HttpClient http;
  execution::ScriptSandbox sandbox;
  RunHarness h;
  const requests::SendDependencies sending{&http, {}, text::Language::en};
  h.deps.send = [&sending](const SendInput& input) { return sendStep(input, sending); };
  h.deps.runScript = [&sandbox](const execution::ScriptRequest& request) { return sandbox.runScript(request, text::Language::en); };
  std::string address = server.url("/");
  address.pop_back();
  model::TestStep item = restStep("Item", address, "/item?q=1", model::HttpMethod::POST, "{\"n\": 1}");
  std::get<model::RestRequestStep>(item.body).request.headers.push_back({"X-Trace", "t1"});
  h.testCase.steps = {item, scriptStep("Tests", script)};
  const CaseResult result = h.run();
  ASSERT_EQ(result.steps.size(), 2u);
  Verdicts actual;
  for (const auto& outcome : result.steps[1].assertions) actual.emplace_back(outcome.name, outcome.status == RunStatus::passed);
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    EXPECT_EQ(actual[i], expected[i]) << testLines[i] << (actual[i].second ? "" : " → " + result.steps[1].assertions[i].message);
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_EQ(toText(result.steps[1].status), "failed");
}

}  // namespace
}  // namespace velmora::testing
