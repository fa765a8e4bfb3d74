// Mock services answering real HTTP requests (libcurl against the real listener), one table per
// dispatch style and matching rule.
#include "core/mocks/mock_dispatcher.h"
#include "core/requests/wss.h"
#include "support/curl_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

namespace velmora::mocks {
namespace {

using model::MockDispatch;
using model::MockOperation;
using model::MockResponse;
using model::MockRule;
using model::RuleSource;

using Answer = velmora::test_support::CurlAnswer;

Answer call(std::uint16_t port, const std::string& method, const std::string& target,
            const std::vector<std::string>& headers = {}, const std::string& body = {}) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
  return velmora::test_support::curlRequest(method, url, headers,
                                       body.empty() && method != "POST" ? std::nullopt : std::optional<std::string>(body),
                                       std::chrono::seconds(15));
}

// The name doubles as the id and is copied into it before being moved. Swapping those two lines
// would leave the id with a moved-from string.
MockResponse response(std::string name, std::string body, double status = 200, std::string mediaType = "text/plain") {
  MockResponse r;
  r.id = name;
  r.name = std::move(name);
  r.body = std::move(body);
  r.status = status;
  r.mediaType = std::move(mediaType);
  return r;
}

// No HTTP method is set on the operation, and the tests reach such operations with GET, POST and
// DELETE alike. The id is built from the name before the name is moved away.
MockOperation rest(std::string name, std::string path, std::vector<MockResponse> responses,
                   MockDispatch dispatch = MockDispatch::sequence) {
  MockOperation operation;
  operation.id = "op-" + name;
  operation.name = std::move(name);
  operation.kind = model::MockKind::rest;
  operation.path = std::move(path);
  operation.responses = std::move(responses);
  operation.dispatch = dispatch;
  return operation;
}

// Wraps the operations in a service with the fixed id "service-1", which the tests use for log,
// stop and clearLog. Port 0 asks the system for a free port, so the real number has to be taken
// from the result of start. The scope entry is what lets ${#Project#name} expand to "Shop".
ServiceRecords service(std::string path, std::vector<MockOperation> operations) {
  ServiceRecords records;
  records.service.id = "service-1";
  records.service.name = "Shop Mock";
  records.service.port = 0;
  records.service.path = std::move(path);
  records.service.operations = std::move(operations);
  records.snapshot.scopes["Project"] = {{"name", "Shop"}};
  return records;
}

// The script limit must stay well below the 15 seconds that call waits. The endless loop in
// ScriptDispatch then comes back as a 500 from the mock, not as a timeout of the client.
MockDispatcher::Options quickOptions() {
  MockDispatcher::Options options;
  options.scriptTimeLimit = std::chrono::milliseconds(1500);
  return options;
}

// Starts a service on construction and holds the dispatcher together with the port it got. A
// constructor can't use the ASSERT macros, as they return from the function, so a failed start is
// recorded with its error text, the port stays 0 and the test runs on.
class Running {
 public:
  explicit Running(ServiceRecords records, MockDispatcher::Options options = quickOptions())
      : dispatcher(std::move(options)) {
    dispatcher.setLanguage(text::Language::en);
    net::mock::StartResult started = dispatcher.start(std::move(records));
    EXPECT_TRUE(started.port) << started.error;
    port = started.port.value_or(0);
  }
  MockDispatcher dispatcher;
  std::uint16_t port = 0;
};

std::vector<MockResponse> three() { return {response("R1", "one"), response("R2", "two"), response("R3", "three")}; }

// What a client sends: an envelope with a UsernameToken, made by the engine's own sender.
std::string securedEnvelope(const char* ns, const std::string& user, const std::string& password, const char* type) {
  model::WssSettings settings;
  settings.username = user;
  settings.password = password;
  settings.passwordType = type;
  const std::string plain = std::string("<s:Envelope xmlns:s='") + ns + "'><s:Body><op/></s:Body></s:Envelope>";
  return requests::secureEnvelope(plain, settings, {}, text::Language::en).envelope;
}

TEST(MockDispatcher, UsernameTokenCheckAnswersAFaultWhenItFails) {
  ServiceRecords records = service("", {rest("Any", "/", {response("R", "ok")})});
  records.service.wss = model::MockWssCheck{"anna", "${#Project#mockPassword}"};
  records.snapshot.scopes["Project"]["mockPassword"] = "geheim";
  Running mock(records);
  const char* soap11 = "http://schemas.xmlsoap.org/soap/envelope/";
  const char* soap12 = "http://www.w3.org/2003/05/soap-envelope";
  const std::string soap11Type = "Content-Type: text/xml", soap12Type = "Content-Type: application/soap+xml";
  struct Case {
    std::string body;
    std::string contentType;
    long status;
    std::vector<std::string> contains;
  } cases[] = {
      {securedEnvelope(soap11, "anna", "geheim", "digest"), soap11Type, 200, {"ok"}},
      {securedEnvelope(soap11, "anna", "geheim", "text"), soap11Type, 200, {"ok"}},
      {"<?xml version='1.0' encoding='UTF-16'?>" + securedEnvelope(soap11, "anna", "geheim", "digest"), soap11Type, 200, {"ok"}},
      {securedEnvelope(soap11, "anna", "falsch", "digest"), soap11Type, 500,
       {"<faultcode>wsse:FailedAuthentication</faultcode>", "wrong password for \xE2\x80\x9C" "anna"}},
      {securedEnvelope(soap11, "anna", "falsch", "text"), soap11Type, 500, {"wrong password"}},
      {securedEnvelope(soap12, "bert", "geheim", "digest"), soap12Type, 500,
       {"<soap:Value>wsse:FailedAuthentication</soap:Value>", "unknown user \xE2\x80\x9C" "bert"}},
      {std::string("<s:Envelope xmlns:s='") + soap11 + "'><s:Body/></s:Envelope>", soap11Type, 500,
       {"carries no UsernameToken"}},
  };
  for (const Case& c : cases) {
    const Answer answer = call(mock.port, "POST", "/", {c.contentType}, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    for (const auto& part : c.contains) EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
  }
}

// The npm `soap` package's UsernameToken, made independently of the engine.
std::optional<std::string> peerEnvelope(const std::string& user, const std::string& password, const char* type) {
  const std::string peers = std::string(VELMORA_SOURCE_DIR) + "/tests/peers";
  if (!std::filesystem::exists(peers + "/node_modules/soap/package.json")) return std::nullopt;
  const std::string command = "node '" + peers + "/wss_header.mjs' '" + user + "' '" + password + "' " + type;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
  return ::pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

TEST(MockDispatcher, UsernameTokenCheckAgreesWithTheSoapPackage) {
  if (!peerEnvelope("a", "b", "PasswordText")) GTEST_SKIP() << "npm soap is not installed (scripts/bootstrap.sh installs tests/peers)";
  ServiceRecords records = service("", {rest("Any", "/", {response("R", "ok")})});
  records.service.wss = model::MockWssCheck{"anna", "geheim"};
  Running mock(records);
  const struct {
    std::string password;
    const char* type;
    long status;
  } cases[] = {{"geheim", "PasswordDigest", 200}, {"geheim", "PasswordText", 200}, {"falsch", "PasswordDigest", 500}};
  for (const auto& c : cases) {
    const auto body = peerEnvelope("anna", c.password, c.type);
    ASSERT_TRUE(body);
    EXPECT_EQ(call(mock.port, "POST", "/", {"Content-Type: text/xml"}, *body).status, c.status) << c.type << " " << c.password;
  }
}

TEST(MockDispatcher, ServicePathAndPathParameters) {
  // The service path is put in front of each operation path, so "/orders/{id}" answers at
  // "/mock/orders/7". The "/" operation answers at the service path itself, with or without the
  // closing slash.
  Running mock(service("/mock", {rest("Order", "/orders/{id}", {response("R", "order ${id} of ${#Project#name}")}),
                                 rest("Root", "/", {response("R", "root")})}));
  // {id} covers exactly one path segment: "7" fits, "7/items" doesn't. Its value is
  // percent-decoded, so "a%20b" becomes "a b", and the query takes no part in matching. "/mockery"
  // begins with the same letters as the service path but is a different segment, hence the 404.
  struct Case {
    std::string method;
    std::string target;
    long status;
    std::string body;
  } cases[] = {
      {"GET", "/mock", 200, "root"},
      {"GET", "/mock/", 200, "root"},
      {"GET", "/mock/orders/7", 200, "order 7 of Shop"},
      {"DELETE", "/mock/orders/a%20b?x=1", 200, "order a b of Shop"},
      {"GET", "/mock/orders/7/items", 404, "No mock operation matches GET /mock/orders/7/items"},
      {"GET", "/mockery", 404, "No mock operation matches GET /mockery"},
  };
  for (const Case& c : cases) {
    Answer answer = call(mock.port, c.method, c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_EQ(answer.body, c.body) << c.target;
  }
}

TEST(MockDispatcher, SequenceStartsOverOnEveryStart) {
  ServiceRecords records = service("", {rest("Seq", "/s", three())});
  MockDispatcher dispatcher(quickOptions());
  auto port = dispatcher.start(records).port.value_or(0);
  std::vector<std::string> bodies, reasons;
  // Four requests meet three responses, so the fourth wraps round to "one". The position would
  // then stand at "two", and that is why the "one" after the restart proves that starting resets
  // it.
  for (int i = 0; i < 4; ++i) bodies.push_back(call(port, "GET", "/s").body);
  dispatcher.stop("service-1");
  port = dispatcher.start(records).port.value_or(0);
  bodies.push_back(call(port, "GET", "/s").body);
  // The log lists the newest entry first, so inserting at the front restores the order of the
  // requests. Five reasons come out, which also shows that the entries from before the stop are
  // kept when the same service starts again.
  for (const auto& entry : dispatcher.log("service-1")) reasons.insert(reasons.begin(), entry.reason);
  EXPECT_EQ(bodies, (std::vector<std::string>{"one", "two", "three", "one", "one"}));
  EXPECT_EQ(reasons, (std::vector<std::string>{"in sequence (#1)", "in sequence (#2)", "in sequence (#3)",
                                               "in sequence (#1)", "in sequence (#1)"}));
}

TEST(MockDispatcher, ConcurrentRequestsGetDistinctSequencePositions) {
  std::vector<MockResponse> responses;
  for (int i = 0; i < 8; ++i) responses.push_back(response("R" + std::to_string(i), std::to_string(i)));
  Running mock(service("", {rest("Seq", "/s", responses)}));
  std::vector<std::future<std::string>> calls;
  // The lambdas use mock by reference. That holds because calls is declared after mock and so is
  // destroyed first, and a future from std::async waits for its thread when destroyed.
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, [&] { return call(mock.port, "GET", "/s").body; }));
  std::set<std::string> seen;
  for (auto& result : calls) seen.insert(result.get());
  // Which request gets which response is left open; what counts is that none is handed out twice.
  // If two requests read the same position, one text would come back twice and the set would hold
  // fewer than eight.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(MockDispatcher, RulesExpressionAndRandom) {
  MockOperation rules = rest("Rules", "/rules*", {response("Gold", "gold"), response("Json", "json"),
                                                  response("Xml", "xml"), response("Hdr", "hdr"),
                                                  response("Default", "default")},
                             MockDispatch::rules);
  // The rules are tried in this order and the first match wins. "Broken" comes first so that a
  // body which isn't JSON logs a warning and the search still goes on to the later rules. "Header"
  // has an empty value and matches on the header being present. "Missing" names a response that
  // doesn't exist, which leads to the default response.
  rules.rules = {{"Broken", RuleSource::body, "$.kind", "x", "Json"},
                 {"Query", RuleSource::query, "type", "gold*", "Gold"},
                 {"Header", RuleSource::header, "X-Tier", "", "Hdr"},
                 {"Missing", RuleSource::path, "", "/rules/missing", "Nope"}};
  // Set here but not on the expression operation below, where an unknown result such as "Z"
  // therefore falls back to the first response, "a".
  rules.defaultResponse = "Default";
  MockOperation byExpression = rest("Expr", "/expr", {response("A", "a"), response("B", "b")}, MockDispatch::expression);
  byExpression.expression = "$.pick";
  MockOperation random = rest("Random", "/random", {response("Only", "only")}, MockDispatch::random);
  Running mock(service("", {rules, byExpression, random}));
  // The pattern "gold*" is case-sensitive: "golden" matches, "Gold" doesn't. The rows with an
  // empty body count one warning from the "Broken" rule. With "{}" the path finds nothing and with
  // "y" the value differs, and neither of these is worth a warning.
  struct Case {
    std::string target;
    std::vector<std::string> headers;
    std::string body;
    std::string answer;
    std::string reason;
    std::size_t warnings;
  } cases[] = {
      {"/rules?type=golden", {}, "", "gold", "rule “Query”", 1},
      {"/rules?type=Gold", {}, "", "default", "default response", 1},
      {"/rules", {"X-Tier: premium"}, "{}", "hdr", "rule “Header”", 0},
      {"/rules/missing", {}, "{\"kind\":\"y\"}", "default", "rule “Missing” → default response", 0},
      {"/expr", {}, "{\"pick\":\"B\"}", "b", "expression returned “B”", 0},
      {"/expr", {}, "{\"pick\":\"Z\"}", "a", "expression returned “Z” → default response", 0},
      {"/expr", {}, "not json", "a", "default response", 1},
      {"/random", {}, "", "only", "random", 0},
  };
  for (const Case& c : cases) {
    Answer answer = call(mock.port, "POST", c.target, c.headers, c.body);
    EXPECT_EQ(answer.body, c.answer) << c.target << " " << c.body;
    // The newest entry is at the front, so this is the entry of the request just answered. It
    // works because the requests are sent one after another.
    MockLogEntry entry = mock.dispatcher.log("service-1").front();
    EXPECT_EQ(entry.reason, c.reason) << c.target << " " << c.body;
    EXPECT_EQ(entry.logs.size(), c.warnings) << c.target << " " << c.body;
  }
  // Index 1 is the second newest entry. The last row asked for "/random", so this is the "/expr"
  // row with the body "not json".
  EXPECT_EQ(mock.dispatcher.log("service-1")[1].logs.at(0).message, "The request isn't JSON");
}

TEST(MockDispatcher, ScriptDispatch) {
  MockOperation scripted = rest("Script", "/script", {response("Ok", "ok ${who}"), response("Error", "error")},
                                MockDispatch::script);
  // The log line and context.who come before the branches, so a run that throws still has its log
  // line, and ${who} is filled for whichever response is chosen. "?error" has no value, which is
  // why that check compares with undefined instead of testing for a truthy value.
  scripted.script =
      "log.info('method ' + request.method);\n"
      "context.who = request.query.who || 'nobody';\n"
      "if (request.query.throw) throw new Error('boom');\n"
      "if (request.query.loop) for (;;) {}\n"
      "if (request.query.none) return;\n"
      "return request.query.error !== undefined ? 'Error' : 'Ok';";
  Running mock(service("", {scripted}));
  // For the failing rows the table holds just the start of the body, since the engine's own
  // message follows. Without a result and without a default response the first one is used, giving
  // "ok nobody". The "bob" row comes after the endless loop to show that scripts still run once
  // one has been stopped.
  struct Case {
    std::string target;
    long status;
    std::string body;
    std::string reason;
    bool logged = true;  // a script stopped for its time keeps no log lines
  } cases[] = {
      {"/script?who=ann", 200, "ok ann", "script returned “Ok”"},
      {"/script?error", 200, "error", "script returned “Error”"},
      {"/script?none=1", 200, "ok nobody", "script without result → default response"},
      {"/script?throw=1", 500, "Dispatch script: ", ""},
      {"/script?loop=1", 500, "Dispatch script: ", "", false},
      {"/script?who=bob", 200, "ok bob", "script returned “Ok”"},
  };
  for (const Case& c : cases) {
    Answer answer = call(mock.port, "GET", c.target);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_TRUE(answer.body.starts_with(c.body)) << c.target << ": " << answer.body;
    MockLogEntry entry = mock.dispatcher.log("service-1").front();
    EXPECT_EQ(entry.reason, c.reason) << c.target;
    // A script failure is reported in the entry's error with an empty reason, while a successful
    // run has a reason and no error.
    EXPECT_EQ(entry.error.has_value(), c.status == 500) << c.target;
    if (!c.logged) continue;
    ASSERT_FALSE(entry.logs.empty()) << c.target;
    EXPECT_EQ(entry.logs.front().message, "method GET");
  }
}

TEST(MockDispatcher, RepliesFromTheResponseRecord) {
  MockResponse typed = response("Typed", "{}", 201, "application/json");
  // One header for each rule: an enabled content-type replaces the record's media type whatever
  // its case, a disabled header isn't sent, a blank name is passed over without failing the
  // answer, and placeholders in values are expanded.
  typed.headers = {{"content-type", "text/plain", true}, {"X-Off", "no", false}, {" ", "blank", true},
                   {"X-Name", "${#Project#name}", true}};
  // 103 is an interim status in HTTP, after which a client goes on waiting for the final answer.
  // The mock has to refuse it with a 500 instead of sending it.
  MockResponse interim = response("Interim", "early", 103);
  MockResponse badHeader = response("Bad", "x");
  // A header name can't contain a space. Unlike the blank name above, this one makes the whole
  // response invalid.
  badHeader.headers = {{"Bad Name", "v", true}};
  MockOperation none = rest("None", "/none", {});
  Running mock(service("", {rest("Typed", "/typed", {typed}), rest("Interim", "/interim", {interim}),
                            rest("Bad", "/bad", {badHeader}), none}));
  Answer answer = call(mock.port, "GET", "/typed");
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.contentType, "text/plain");
  // The collected header lines keep their line ending, so the text searched for needs the "\r\n"
  // as well.
  EXPECT_NE(std::ranges::find(answer.headerLines, "X-Name: Shop\r\n"), answer.headerLines.end());
  for (const auto& line : answer.headerLines) EXPECT_FALSE(line.starts_with("X-Off")) << line;

  struct Case {
    std::string target;
    long status;
    std::string body;
  } failures[] = {
      {"/interim", 500, "Ungültige Antwort: "},
      {"/bad", 500, "Ungültige Antwort: "},
      {"/none", 500, "“None” has no response"},
  };
  for (const Case& c : failures) {
    Answer failed = call(mock.port, "GET", c.target);
    EXPECT_EQ(failed.status, c.status) << c.target;
    EXPECT_TRUE(failed.body.starts_with(c.body)) << c.target << ": " << failed.body;
  }
  // The service keeps serving.
  EXPECT_EQ(call(mock.port, "GET", "/typed").status, 201);
}

TEST(MockDispatcher, InlineExpressionsRunOffTheListenerThread) {
  // Both kinds of placeholder in one body: ${=1+2} is evaluated as a script and gives 3, ${id} is
  // taken from the path and gives 9.
  MockResponse computed = response("Computed", "sum ${=1+2} for ${id}");
  MockResponse broken = response("Broken", "[${=throw new Error('no')}]");
  Running mock(service("", {rest("Sum", "/sum/{id}", {computed}), rest("Broken", "/broken", {broken})}));
  EXPECT_EQ(call(mock.port, "GET", "/sum/9").body, "sum 3 for 9");
  // An expression that fails leaves its place empty; the request is answered, the log warns.
  Answer answer = call(mock.port, "GET", "/broken");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "[]");
  MockLogEntry entry = mock.dispatcher.log("service-1").front();
  ASSERT_EQ(entry.logs.size(), 1u);
  EXPECT_EQ(entry.logs[0].level, "warn");
  EXPECT_FALSE(entry.error);
}

TEST(MockDispatcher, SoapMatchingAndFaults) {
  auto soap = [](std::string name, std::string action, std::string body) {
    MockOperation operation;
    operation.id = "op-" + name;
    operation.name = name;
    operation.soapAction = std::move(action);
    operation.responses = {response("R", std::move(body), 200, "text/xml;charset=UTF-8")};
    return operation;
  };
  Running mock(service("/ws", {soap("GetOrder", "", "by element"), soap("Get", "urn:Get", "by action")}));
  const std::string envelope11 =
      "<soapenv:Envelope xmlns:soapenv='http://schemas.xmlsoap.org/soap/envelope/'><soapenv:Body>"
      "<GetOrder/></soapenv:Body></soapenv:Envelope>";
  const std::string unknown12 =
      "<s:Envelope xmlns:s='http://www.w3.org/2003/05/soap-envelope'><s:Body><Unknown/></s:Body></s:Envelope>";
  struct Case {
    std::string method;
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string contains;
  } cases[] = {
      {"POST", {"SOAPAction: \"urn:Get\""}, envelope11, 200, "by action"},
      {"POST", {"SOAPAction: urn:Other"}, envelope11, 200, "by element"},
      {"POST", {"Content-Type: text/xml"}, "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + envelope11, 200, "by element"},
      {"POST", {"Content-Type: application/soap+xml;action=urn:Get"}, envelope11, 200, "by action"},
      {"POST", {"Content-Type: application/soap+xml;charset=UTF-8"}, unknown12, 500,
       "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"de\">"
       "No mock operation matches POST /ws</soap:Text>"},
      {"POST", {"Content-Type: text/xml"}, "<Envelope><Body><X/></Body></Envelope>", 500,
       "<faultcode>soapenv:Server</faultcode><faultstring>No mock operation matches POST /ws</faultstring>"},
      {"GET", {}, "", 404, "No mock operation matches GET /ws"},
      {"POST", {}, "<Envelope><Body><broken", 404, "No mock operation matches POST /ws"},
  };
  for (const Case& c : cases) {
    Answer answer = call(mock.port, c.method, "/ws", c.headers, c.body);
    EXPECT_EQ(answer.status, c.status) << c.body;
    EXPECT_NE(answer.body.find(c.contains), std::string::npos) << answer.body;
  }
}

TEST(MockDispatcher, DelayCountsInTheDurationAndDoesNotHoldOthersUp) {
  MockResponse slow = response("Slow", "slow");
  slow.delayMs = 1200;
  Running mock(service("", {rest("Slow", "/slow", {slow}), rest("Fast", "/fast", {response("Fast", "fast")})}));
  auto delayed = std::async(std::launch::async, [&] { return call(mock.port, "GET", "/slow"); });
  // Fast calls until the slow one is answered (bounded): some of them arrive while it waits.
  for (int i = 0; i < 2000 && delayed.wait_for(std::chrono::seconds(0)) != std::future_status::ready; ++i)
    ASSERT_EQ(call(mock.port, "GET", "/fast").body, "fast");
  EXPECT_EQ(delayed.get().body, "slow");
  const std::vector<MockLogEntry> log = mock.dispatcher.log("service-1");
  const auto waited = std::ranges::find(log, "/slow", &MockLogEntry::path);
  ASSERT_NE(waited, log.end());
  EXPECT_GE(waited->durationMs, 1200);
  const std::int64_t answered = waited->time + waited->durationMs;
  const auto beside = std::ranges::count_if(log, [&](const MockLogEntry& entry) {
    return entry.path == "/fast" && entry.time >= waited->time && entry.time + entry.durationMs < answered;
  });
  EXPECT_GT(beside, 0) << "no fast request was answered while the slow one waited";
}

TEST(MockDispatcher, LoopingScriptsDoNotHoldUpPlainRepliesOfTheSameService) {
  MockOperation looping = rest("Loop", "/loop", {response("Never", "never")}, MockDispatch::script);
  looping.script = "for (;;) {}";
  Running mock(service("", {looping, rest("Plain", "/plain", {response("Plain", "plain")})}));
  std::vector<std::future<Answer>> loops;
  for (int i = 0; i < 3; ++i) loops.push_back(std::async(std::launch::async, [&] { return call(mock.port, "GET", "/loop"); }));
  const auto allAnswered = [&] {
    return std::ranges::all_of(loops, [](auto& loop) { return loop.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  };
  for (int i = 0; i < 5000 && !allAnswered(); ++i) ASSERT_EQ(call(mock.port, "GET", "/plain").body, "plain");
  for (auto& loop : loops) EXPECT_EQ(loop.get().status, 500);
  // A plain request that came after all three scripts had arrived was answered before the first
  // of them: it did not wait in line behind them.
  const std::vector<MockLogEntry> log = mock.dispatcher.log("service-1");
  std::int64_t lastLoopArrival = 0, firstLoopAnswer = INT64_MAX;
  for (const auto& entry : log)
    if (entry.path == "/loop") {
      lastLoopArrival = std::max(lastLoopArrival, entry.time);
      firstLoopAnswer = std::min(firstLoopAnswer, entry.time + entry.durationMs);
    }
  const auto beside = std::ranges::count_if(log, [&](const MockLogEntry& entry) {
    return entry.path == "/plain" && entry.time > lastLoopArrival && entry.time + entry.durationMs < firstLoopAnswer;
  });
  EXPECT_GT(beside, 0) << "plain replies waited for the scripts";
}

// One kept-alive HTTP/1.1 connection to 127.0.0.1, for requests that must travel on a connection
// the service has already accepted.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends GET `path` and returns the answer's body ("" when none came within ten seconds).
  std::string get(const std::string& path) {
    if (!connected_) return "";
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return "";
    std::string received;
    std::array<char, 4096> buffer;
    for (int reads = 0; reads < 1000; ++reads) {
      const std::size_t head = received.find("\r\n\r\n");
      if (head != std::string::npos) {
        const std::size_t length = contentLength(received.substr(0, head));
        if (received.size() >= head + 4 + length) return received.substr(head + 4, length);
      }
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n <= 0) return "";
      received.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return "";
  }

 private:
  static std::size_t contentLength(std::string head) {
    std::ranges::transform(head, head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = head.find("content-length:");
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
  }

  int fd_;
  bool connected_ = false;
};

TEST(MockDispatcher, ClientGoneDuringDelayAndStopWithRequestsWaiting) {
  MockResponse slow = response("Slow", "slow");
  slow.delayMs = 800;
  Running mock(service("", {rest("Slow", "/slow", {slow}), rest("Fast", "/fast", {response("Fast", "fast")})}));
  // A client that gives up before the delay ends; the service goes on.
  {
    const std::string url = "http://127.0.0.1:" + std::to_string(mock.port) + "/slow";
    EXPECT_EQ(velmora::test_support::curlRequest("GET", url, {}, std::nullopt, std::chrono::milliseconds(100)).error,
              "Timeout was reached");
  }
  // A request taken before the stop still gets its answer, one that comes after it is told the
  // mock is gone. Nothing shows when a request was taken: a late one tries again with a longer
  // head start (bounded), so the test checks the first case and never flakes on a busy machine.
  std::string answer;
  for (int headStartMs : {50, 200, 800, 2000}) {
    Running again(service("", {rest("Slow", "/slow", {slow}), rest("Fast", "/fast", {response("Fast", "fast")})}));
    Connection open(again.port);
    ASSERT_EQ(open.get("/fast"), "fast");  // the connection is accepted
    auto waiting = std::async(std::launch::async, [&] { return open.get("/slow"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(headStartMs));
    again.dispatcher.stop("service-1");
    EXPECT_TRUE(again.dispatcher.running().empty());
    answer = waiting.get();
    if (answer != "Mock no longer exists") break;
  }
  EXPECT_EQ(answer, "slow");
}

TEST(MockDispatcher, LogKeepsTheNewest200AndUpdatesTakeEffect) {
  ServiceRecords records = service("", {rest("Echo", "/e", {response("R", "v1")})});
  // Running takes the records by value, so the copy kept here can be changed below and handed to
  // update.
  Running mock(records);
  // One request more than the log holds: n=0 is pushed out, leaving n=200 at the front and n=1 at
  // the back. The ids keep rising, so the newest entry has the largest.
  for (int i = 0; i < 201; ++i) call(mock.port, "GET", "/e?n=" + std::to_string(i));
  std::vector<MockLogEntry> log = mock.dispatcher.log("service-1");
  ASSERT_EQ(log.size(), maxLogEntries);
  EXPECT_EQ(log.front().query, "n=200");
  EXPECT_EQ(log.back().query, "n=1");
  EXPECT_GT(log.front().id, log.back().id);

  records.service.operations[0].responses[0].body = "v2";
  // The new text is served on the same port without a restart.
  EXPECT_TRUE(mock.dispatcher.update(records));
  EXPECT_EQ(call(mock.port, "GET", "/e").body, "v2");
  mock.dispatcher.clearLog("service-1");
  EXPECT_TRUE(mock.dispatcher.log("service-1").empty());
}

// A port bound by someone else: the listener's failure, said in the interface language.
TEST(MockDispatcher, StartFailures) {
  ServiceRecords records = service("", {});
  Running mock(records);
  EXPECT_EQ(mock.dispatcher.start(records).error, "Der Mock läuft bereits");
  const int other = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(other, 1), 0);
  ASSERT_EQ(::getsockname(other, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t busy = ntohs(address.sin_port);
  records.service.id = "service-2";
  records.service.port = busy;
  net::mock::StartResult taken = mock.dispatcher.start(records);
  EXPECT_FALSE(taken.port);
  EXPECT_TRUE(taken.error.starts_with("Port " + std::to_string(busy) + " can't be opened: ")) << taken.error;
  mock.dispatcher.setLanguage(text::Language::de);
  taken = mock.dispatcher.start(records);
  EXPECT_TRUE(taken.error.starts_with("Port " + std::to_string(busy) + " lässt sich nicht öffnen: ")) << taken.error;
  EXPECT_EQ(mock.dispatcher.running().size(), 1u);
  ::close(other);
}

// Two services on one port: each request goes to the service whose path holds it (the longest
// first); the same path twice is refused with both named; a stopped one leaves the other running.
TEST(MockDispatcher, ServicesShareAPortWhenTheirPathsDiffer) {
  ServiceRecords shop = service("/shop", {rest("Items", "/items", {response("R", "shop items")})});
  Running mock(shop);
  ServiceRecords billing = service("/shop/billing/", {rest("Items", "/items", {response("R", "billing items")})});
  billing.service.id = "service-2";
  billing.service.name = "Billing Mock";
  billing.service.port = mock.port;
  ServiceRecords root = service("", {rest("Any", "/items", {response("R", "root items")})});
  root.service.id = "service-3";
  root.service.port = mock.port;
  ASSERT_EQ(mock.dispatcher.start(billing).port, std::optional<std::uint16_t>(mock.port));
  ASSERT_EQ(mock.dispatcher.start(root).port, std::optional<std::uint16_t>(mock.port));
  EXPECT_EQ(call(mock.port, "GET", "/shop/items").body, "shop items");
  EXPECT_EQ(call(mock.port, "GET", "/shop/billing/items").body, "billing items");
  EXPECT_EQ(call(mock.port, "GET", "/items").body, "root items");
  EXPECT_EQ(mock.dispatcher.log("service-2").size(), 1u);
  EXPECT_EQ(mock.dispatcher.running(), (std::map<std::string, std::uint16_t>{
                                           {"service-1", mock.port}, {"service-2", mock.port}, {"service-3", mock.port}}));

  ServiceRecords twin = service("/shop/", {});
  twin.service.id = "service-4";
  twin.service.port = mock.port;
  net::mock::StartResult refused = mock.dispatcher.start(twin);
  EXPECT_FALSE(refused.port);
  EXPECT_EQ(refused.error, "Port " + std::to_string(mock.port) +
                               " is already served by the mock service “Shop Mock” with the same path /shop; give one of them "
                               "another path or port.");

  mock.dispatcher.stop("service-1");
  EXPECT_EQ(call(mock.port, "GET", "/shop/billing/items").body, "billing items");
  // The root service holds every other path now; it has no operation for this one.
  EXPECT_EQ(call(mock.port, "GET", "/shop/items").body, "No mock operation matches GET /shop/items");
  mock.dispatcher.stop("service-2");
  mock.dispatcher.stop("service-3");
  EXPECT_TRUE(mock.dispatcher.running().empty());
  // The port is free again: a service starts on it afresh.
  shop.service.port = mock.port;
  EXPECT_EQ(mock.dispatcher.start(shop).port, std::optional<std::uint16_t>(mock.port));
}

TEST(MockDispatcher, LogEntryJsonLeavesAbsentFieldsOut) {
  MockLogEntry entry;
  entry.id = 3;
  entry.method = "GET";
  entry.reason = "no matching operation";
  entry.status = 404;
  nlohmann::ordered_json json = logEntryJson(entry);
  // An unset optional leaves its key out instead of writing null. Once both are set below, the
  // same function writes them.
  EXPECT_FALSE(json.contains("operation"));
  EXPECT_FALSE(json.contains("error"));
  EXPECT_EQ(json["status"], 404);
  entry.operation = "Op";
  entry.error = "boom";
  json = logEntryJson(entry);
  EXPECT_EQ(json["operation"], "Op");
  EXPECT_EQ(json["error"], "boom");
}

}  // namespace
}  // namespace velmora::mocks
