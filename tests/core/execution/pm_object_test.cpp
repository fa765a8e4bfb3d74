#include "core/execution/script_sandbox.h"

#include <gtest/gtest.h>

namespace velmora::execution {
namespace {

// Scripts written against the pm object, run after one REST exchange.
class PmObjectTest : public ::testing::Test {
 protected:
  ScriptOutcome run(const std::string& code, text::Language language = text::Language::en) {
    ScriptRequest request = base;
    request.code = code;
    return sandbox.runScript(request, language);
  }
  void SetUp() override {
    base.snapshot.scopes["Project"] = {{"host", "example.org"}, {"token", "t1"}};
    base.snapshot.scopes["TestSuite"] = {{"suite", "s"}};
    base.snapshot.scopes["TestCase"] = {{"host", "local"}};
    base.sent = SentView{"POST", "http://127.0.0.1:9/users?x=1", {{"Content-Type", "application/json"}}, "{\"n\":1}"};
    base.response = ResponseView{201, "Created", {{"Content-Type", "application/json; charset=utf-8"}, {"X-Id", "42"}},
                                 "{\"id\": 42, \"name\": \"Ada\", \"tags\": [\"a\", \"b\"], \"owner\": {\"id\": 7}}", 12};
  }
  ScriptRequest base;
  ScriptSandbox sandbox;
};

TEST_F(PmObjectTest, ResponseRequestAndVariablesAreVisible) {
  struct Case {
    std::string code;
    std::string result;
  };
  const Case cases[] = {
      {"return [pm.response.code, pm.response.status, pm.response.responseTime].join()", "201,Created,12"},
      {"return pm.response.headers.get('x-id') + pm.response.headers.get('X-ID') + pm.response.headers.has('nope')", "4242false"},
      {"return [pm.response.json().owner.id, pm.response.text().length, pm.response.responseSize].join()", "7,65,65"},
      {"return [pm.request.method, pm.request.url, pm.request.headers.get('content-type'), pm.request.body.raw].join('|')",
       "POST|http://127.0.0.1:9/users?x=1|application/json|{\"n\":1}"},
      // pm.variables reads the narrowest scope first; environment and collection variables are the project's.
      {"return [pm.variables.get('host'), pm.environment.get('host'), pm.collectionVariables.get('token'), "
       "pm.variables.get('suite'), typeof pm.environment.get('none')].join()",
       "local,example.org,t1,s,undefined"},
      {"pm.environment.set('n', 5); pm.variables.set('v', {a: 1}); return pm.environment.get('n') + pm.variables.get('v')",
       "5{\"a\":1}"},
      {"pm.variables.unset('host'); return pm.variables.get('host') + pm.variables.has('host')", "example.orgtrue"},
      {"pm.collectionVariables.unset('token'); return String(pm.collectionVariables.has('token'))", "false"},
      {"return pm.environment.replaceIn('{{host}}/{{missing}}')", "example.org/{{missing}}"},
  };
  for (const auto& c : cases) {
    auto outcome = run(c.code);
    EXPECT_EQ(outcome.error, std::nullopt) << c.code;
    EXPECT_EQ(outcome.result, c.result) << c.code;
  }
  auto outcome = run("pm.environment.set('a', 1); pm.variables.set('b', 'x'); pm.collectionVariables.unset('token')");
  EXPECT_EQ(outcome.changes, (std::vector<PropertyChange>{{"Project", "a", "1"}, {"TestCase", "b", "x"}, {"Project", "token", ""}}));
}

TEST_F(PmObjectTest, EachTestPassesOrFailsOnItsOwn) {
  struct Case {
    std::string assertion;
    bool passes;
    std::string message;  // of a failure
  };
  const Case cases[] = {
      {"pm.response.to.have.status(201)", true, ""},
      {"pm.response.to.have.status('Created')", true, ""},
      {"pm.response.to.have.status(200)", false, "expected response to have status code 200 but got 201"},
      {"pm.response.to.not.have.status(201)", false, "expected response to not have status code 201 but got 201"},
      {"pm.expect(pm.response).to.have.status(201)", true, ""},
      {"pm.response.to.be.success", true, ""},
      {"pm.response.to.be.ok", false, "expected response to have status code 200 but got 201"},
      {"pm.response.to.have.header('x-id')", true, ""},
      {"pm.response.to.have.header('X-Id', '42')", true, ""},
      {"pm.response.to.have.header('X-Missing')", false, "expected response to have header 'X-Missing'"},
      {"pm.response.to.have.jsonBody('owner.id', 7)", true, ""},
      {"pm.response.to.have.jsonBody('tags[1]')", true, ""},
      {"pm.response.to.have.jsonBody('owner.name')", false, "expected response body to have JSON path 'owner.name'"},
      {"pm.response.to.be.json", true, ""},
      {"pm.expect(pm.response.json().name).to.equal('Ada')", true, ""},
      {"pm.expect(pm.response.json().name).to.eql('Bob')", false, "expected 'Ada' to deeply equal 'Bob'"},
      {"pm.expect(pm.response.json().owner).to.eql({id: 7})", true, ""},
      {"pm.expect(pm.response.json().owner).to.equal({id: 7})", false, "expected {\"id\":7} to equal {\"id\":7}"},
      {"pm.expect(pm.response.json().owner).to.deep.equal({id: 7})", true, ""},
      {"pm.expect(pm.response.json().tags).to.include('b')", true, ""},
      {"pm.expect('hello world').to.include('lo w')", true, ""},
      {"pm.expect({a: 1, b: 2}).to.include({a: 1})", true, ""},
      {"pm.expect([1, 2]).to.not.include(3)", true, ""},
      {"pm.expect(pm.response.json()).to.have.property('id', 42)", true, ""},
      {"pm.expect(pm.response.json()).to.have.property('owner').that.has.property('id').which.equals(7)", true, ""},
      {"pm.expect({}).to.have.property('x')", false, "expected {} to have property 'x'"},
      {"pm.expect('x').to.be.a('string')", true, ""},
      {"pm.expect([]).to.be.an('array')", true, ""},
      {"pm.expect(null).to.be.an('object')", false, "expected null to be a object"},
      {"pm.expect(5).to.be.above(4).and.below(6)", true, ""},
      {"pm.expect(5).to.be.below(5)", false, "expected 5 to be below 5"},
      {"pm.expect(pm.response.responseTime).to.be.below(1000)", true, ""},
      {"pm.expect(1).to.be.ok", true, ""},
      {"pm.expect('').to.be.ok", false, "expected '' to be truthy"},
      {"pm.expect(0).to.exist", true, ""},
      {"pm.expect(undefined).to.not.exist", true, ""},
      {"pm.expect(null).to.exist", false, "expected null to exist"},
      {"pm.expect(true).to.be.true", true, ""},
      {"pm.expect([]).to.be.empty", true, ""},
      {"pm.expect([1, 2]).to.have.lengthOf(2)", true, ""},
      {"pm.expect('abc').to.match(/b/)", true, ""},
      {"pm.expect(2).to.be.oneOf([1, 2])", true, ""},
      {"pm.expect(1, 'count').to.equal(2)", false, "count: expected 1 to equal 2"},
      {"pm.expect(1).to.be.frobnicated", false, "pm.expect(…).frobnicated isn't available in scripts here"},
      {"undefinedThing()", false, "ReferenceError: Can't find variable: undefinedThing"},
  };
  for (const auto& c : cases) {
    auto outcome = run("pm.test('first', () => {" + c.assertion + "}); pm.test('second', function () {});");
    EXPECT_EQ(outcome.error, std::nullopt) << c.assertion;
    ASSERT_EQ(outcome.tests.size(), 2u) << c.assertion;
    EXPECT_EQ(outcome.tests[0].status, c.passes ? "passed" : "failed") << c.assertion;
    EXPECT_EQ(outcome.tests[0].message, c.passes ? "" : c.message) << c.assertion;
    EXPECT_EQ(outcome.tests[1].status, "passed") << "after " << c.assertion;
  }
  EXPECT_EQ(run("pm.test('later'); pm.test.skip('off', () => { throw 1 })").tests,
            (std::vector<ScriptTest>{{"later", "skipped", ""}, {"off", "skipped", ""}}));
}

TEST_F(PmObjectTest, TextsFollowTheLanguage) {
  auto outcome = run("pm.test('t', () => pm.expect(1).to.not.equal(1)); pm.test('s', () => pm.response.to.have.status(200))",
                     text::Language::de);
  ASSERT_EQ(outcome.tests.size(), 2u);
  EXPECT_EQ(outcome.tests[0].message, "erwartet, dass 1 nicht gleich 1 ist");
  EXPECT_EQ(outcome.tests[1].message, "erwartet, dass die Antwort den Statuscode 200 hat, erhalten: 201");
  EXPECT_EQ(run("pm.sendRequest('http://127.0.0.1/')", text::Language::de).error,
            "pm.sendRequest steht in Skripten hier nicht zur Verfügung");
}

TEST_F(PmObjectTest, WhatIsNotProvidedFailsNamingIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"pm.sendRequest('http://127.0.0.1/', () => {})", "pm.sendRequest isn't available in scripts here"},
      {"pm.cookies.get('a')", "pm.cookies isn't available in scripts here"},
      {"pm.visualizer.set('')", "pm.visualizer isn't available in scripts here"},
      {"pm.environment.clear()", "pm.environment.clear isn't available in scripts here"},
      {"pm.response.reason()", "pm.response.reason isn't available in scripts here"},
  };
  for (const auto& [code, error] : cases) EXPECT_EQ(run(code).error, error) << code;
  base.sent.reset();
  base.response.reset();
  EXPECT_EQ(run("pm.response.code").error, "pm.response: no earlier request step of this test case has a response");
  EXPECT_EQ(run("pm.request.url").error, "pm.request isn't available in scripts here");
  // Without an exchange, tests that do not touch it still run.
  EXPECT_EQ(run("pm.test('plain', () => pm.expect(1).to.equal(1))").tests, (std::vector<ScriptTest>{{"plain", "passed", ""}}));
  // A script may bring its own pm.
  EXPECT_EQ(run("const pm = {own: true}; return pm.own").result, "true");
  // The confinement is unchanged with pm around.
  EXPECT_TRUE(run("return pm.constructor.constructor('return fetch')()('http://127.0.0.1/')").error.has_value());
}

}  // namespace
}  // namespace velmora::execution
