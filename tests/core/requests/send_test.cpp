// Sending against a real local server that records what arrived.
#include "core/execution/expression_worker.h"
#include "core/requests/project_requests.h"
#include "core/requests/response.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"
#include "net/base64.h"
#include "net/http_client.h"
#include "support/loopback_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace velmora::requests {
namespace {

using test_support::LoopbackServer;
using test_support::ServedRequest;
using test_support::ServedResponse;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Envelope namespace of SOAP 1.2, used to build the fault answer.
constexpr const char* soap12 = "http://www.w3.org/2003/05/soap-envelope";

// What the server answers next: set by the test, read on the server's thread (the socket in
// between is no synchronisation a race detector sees).
class NextAnswer {
 public:
  void set(ServedResponse response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
  }
  ServedResponse get() const {
    std::lock_guard lock(mutex_);
    return response_;
  }

 private:
  mutable std::mutex mutex_;
  ServedResponse response_{200, "", {}, "ok"};
};

struct Sending : ::testing::Test {
  net::HttpClient http;
  std::shared_ptr<NextAnswer> answer = std::make_shared<NextAnswer>();
  LoopbackServer server{[answer = answer](const ServedRequest&) { return answer->get(); }};
  execution::ExpansionSnapshot snapshot;
  SendDependencies deps{&http, nullptr, text::Language::en};
  std::vector<SentRecord> observed;

  // The server member already exists when the constructor body runs, so its address can be stored
  // here. The id holds a blank and a slash to make encoding visible.
  Sending() { snapshot.scopes["Project"] = {{"host", server.url("")}, {"id", "a b/c"}, {"user", "anna"}}; }

  // Runs `send` with an observer and waits (bounded) for its exchange.
  template <typename Send>
  Exchange wait(Send send) {
    // Shared with the callback, so an exchange that arrives after the timeout still finds a living
    // promise.
    auto done = std::make_shared<std::promise<Exchange>>();
    auto future = done->get_future();
    send([this](const SentRecord& sent) { observed.push_back(sent); },
         [done](Exchange exchange) { done->set_value(std::move(exchange)); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no exchange within 30 s";
      // An empty exchange ends the wait without blocking on get(), and the failure is already
      // recorded.
      return {};
    }
    return future.get();
  }

  // The lambda may capture by reference because wait returns only once the exchange is there or
  // the time is up.
  Exchange soap(const model::SoapRequest& request, SoapSettings settings) {
    return wait([&](auto observer, auto done) { sendSoapRequest(request, settings, snapshot, deps, observer, done); });
  }
  Exchange rest(std::string_view method, std::string_view path, const model::RestRequest& request,
                std::optional<model::AuthSettings> auth = std::nullopt) {
    return wait([&](auto observer, auto done) {
      sendRestRequest(method, path, request, auth, snapshot, deps, observer, done);
    });
  }
  // Meant for tests that send exactly once. The count is checked with EXPECT because a function
  // that returns a value can't use ASSERT, and the fallback keeps back() off an empty list.
  ServedRequest onlyRequest() {
    const auto requests = server.requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? ServedRequest{} : requests.back();
  }
};

model::SoapRequest soapRequest(std::string endpoint, std::string body = "<e/>") {
  model::SoapRequest request;
  request.endpoint = std::move(endpoint);
  request.body = std::move(body);
  return request;
}

// The user's content type replaces the default although its name is written in lower case. A
// disabled header and one with a blank name are left out, and header names are trimmed and
// expanded like values: " X-${#Project#user} " becomes X-anna.
TEST_F(Sending, Soap11HeadersUserOverridesAndTheSentRecord) {
  auto request = soapRequest("  ${#Project#host}/svc  ", "<a>${#Project#missing}</a>");
  // The last value of a header entry means enabled, the opposite of the flag of a REST parameter.
  request.headers = {{"content-type", "text/xml; charset=ISO-8859-1", true},
                     {"X-Off", "1", false},
                     {"  ", "blank name", true},
                     {" X-${#Project#user} ", "${#Project#user}", true}};
  const Exchange exchange = soap(request, {"1.1", "", std::nullopt});
  ASSERT_FALSE(exchange.error) << *exchange.error;
  const ServedRequest served = onlyRequest();
  EXPECT_EQ(served.method, "POST");
  EXPECT_EQ(served.target, "/svc");
  // SOAP 1.1 sends the header even without an action, as an empty quoted string.
  EXPECT_THAT(served.values("SOAPAction"), ElementsAre("\"\""));
  EXPECT_THAT(served.values("Content-Type"), ElementsAre("text/xml; charset=ISO-8859-1"));
  EXPECT_THAT(served.values("X-anna"), ElementsAre("anna"));
  EXPECT_TRUE(served.values("X-Off").empty());
  EXPECT_EQ(served.body, "<a></a>");  // unresolved: sent as empty text
  EXPECT_THAT(exchange.unresolved, ElementsAre("#Project#missing"));

  ASSERT_TRUE(exchange.sent);
  EXPECT_EQ(exchange.sent->url, server.url("/svc"));
  // The list must match exactly, so a second content type beside the user's would fail here.
  EXPECT_THAT(exchange.sent->headers, ElementsAre(Pair("SOAPAction", "\"\""), Pair("content-type", "text/xml; charset=ISO-8859-1"),
                                                  Pair("X-anna", "anna")));
  // The observer is called once, and it sees the body after expansion.
  ASSERT_EQ(observed.size(), 1u);
  EXPECT_EQ(observed[0].body, exchange.sent->body);
  EXPECT_EQ(exchange.response->status, 200);
  EXPECT_FALSE(exchange.fault);
}

TEST_F(Sending, Soap12ActionAndAFaultInA200) {
  answer->set({200, "", {{"Content-Type", "application/soap+xml"}},
               std::string("<env:Envelope xmlns:env='") + soap12 +
                   "'><env:Body><env:Fault><env:Code><env:Value>env:Receiver</env:Value><env:Subcode>"
                   "<env:Value>app:Busy</env:Value></env:Subcode></env:Code><env:Reason><env:Text>busy</env:Text>"
                   "</env:Reason></env:Fault></env:Body></env:Envelope>"});
  const Exchange exchange = soap(soapRequest("${#Project#host}/"), {"1.2", "urn:x", std::nullopt});
  EXPECT_THAT(onlyRequest().values("Content-Type"), ElementsAre("application/soap+xml;charset=UTF-8;action=\"urn:x\""));
  EXPECT_TRUE(onlyRequest().values("SOAPAction").empty());
  ASSERT_TRUE(exchange.fault);
  EXPECT_EQ(exchange.fault->code, "env:Receiver / app:Busy");
  EXPECT_EQ(exchange.fault->message, "busy");
  EXPECT_FALSE(exchange.error);
}

TEST_F(Sending, A500WithoutEnvelopeIsAnAnswerWithoutFault) {
  answer->set({500, "", {{"Content-Type", "text/plain"}}, "Fault of the server"});
  const Exchange exchange = soap(soapRequest("${#Project#host}/"), {"1.1", "urn:a", std::nullopt});
  ASSERT_TRUE(exchange.response);
  EXPECT_EQ(exchange.response->status, 500);
  EXPECT_FALSE(exchange.fault);
  EXPECT_FALSE(exchange.error);
}

// The two messages tell apart an endpoint that was blank from the start and one whose expression
// expanded to nothing, where the expression is quoted. In both cases the sent record is filled and
// the observer runs, so the user can see what would have gone out.
TEST_F(Sending, EndpointsThatAreEmptySendNothingButFillTheSentRecord) {
  const struct {
    const char* endpoint;
    const char* error;
  } cases[] = {
      {"${#Project#nohost}", "The endpoint is empty after expansion (${#Project#nohost})."},
      {"   ", "No endpoint given."},
  };
  for (const auto& c : cases) {
    // The fixture's list keeps the record of the previous round, which would make the count below
    // 2.
    observed.clear();
    const Exchange exchange = soap(soapRequest(c.endpoint), {"1.1", "", std::nullopt});
    EXPECT_EQ(exchange.error, c.error);
    ASSERT_TRUE(exchange.sent) << c.endpoint;
    EXPECT_EQ(exchange.sent->method, "POST");
    EXPECT_EQ(observed.size(), 1u);
  }
  EXPECT_TRUE(server.requests().empty());
  // Only the host part unresolved: the rest is sent and the host rejects it.
  const Exchange relative = soap(soapRequest("${#Project#nohost}/svc"), {"1.1", "", std::nullopt});
  ASSERT_TRUE(relative.sent);
  // The address isn't empty here, so the check for an empty endpoint lets it pass; the error comes
  // from trying to send a bare path.
  EXPECT_EQ(relative.sent->url, "/svc");
  EXPECT_TRUE(relative.error);
  EXPECT_THAT(relative.unresolved, ElementsAre("#Project#nohost"));
}

// Builds a project with basic authentication and one SOAP operation whose two requests differ only
// in their id and their authentication. The levels are filled from the inside out because each is
// copied into its parent, so a later change to the local object wouldn't reach the project.
model::Project projectWithAuth(const std::string& endpoint) {
  model::Project project;
  model::AuthSettings basic;
  basic.type = model::AuthType::basic;
  basic.username = "${#Project#user}";
  basic.password = "pw";
  project.auth = basic;
  model::SoapInterface interface;
  interface.soapVersion = "1.1";
  model::SoapOperation operation;
  operation.soapAction = "urn:op";
  auto inherits = soapRequest(endpoint);
  inherits.id = "inherits";
  auto none = soapRequest(endpoint);
  none.id = "none";
  // A present but default AuthSettings means no authentication, whereas an unset one, as in the
  // first request, takes over the project's.
  none.auth = model::AuthSettings{};
  operation.requests = {inherits, none};
  interface.operations = {operation};
  project.interfaces = {interface};
  return project;
}

// Goes through sendProjectRequest, which works out action, version and authentication from the
// project, where the other tests pass them in directly.
TEST_F(Sending, AuthenticationIsInheritedFromTheProjectUnlessTheRequestSaysNone) {
  const model::Project project = projectWithAuth("${#Project#host}/");
  for (const char* id : {"inherits", "none"}) {
    const auto target = findRequest(project, id);
    ASSERT_TRUE(target) << id;
    const Exchange exchange =
        wait([&](auto observer, auto done) { sendProjectRequest(project, *target, snapshot, deps, observer, done); });
    ASSERT_FALSE(exchange.error) << *exchange.error;
    // Each round adds one request to the log, so the last entry belongs to the current id.
    const auto authorization = server.requests().back().values("Authorization");
    if (std::string(id) == "inherits") {
      EXPECT_THAT(authorization, ElementsAre("Basic YW5uYTpwdw=="));  // anna:pw
      // The summary names the scheme and the expanded user, without the password.
      EXPECT_EQ(exchange.sent->auth, "Basic as anna");
      // the secret never reaches the sent record
      for (const auto& [name, value] : exchange.sent->headers) EXPECT_THAT(value, ::testing::Not(HasSubstr("YW5u")));
    } else {
      EXPECT_TRUE(authorization.empty());
      EXPECT_FALSE(exchange.sent->auth);
    }
    EXPECT_THAT(server.requests().back().values("SOAPAction"), ElementsAre("\"urn:op\""));
  }
}

// The endpoint ends in a slash on purpose: joined with a path such as /items it must not produce
// two.
model::RestRequest restRequest(std::vector<model::RestParam> params, std::string body = "",
                               std::string mediaType = "") {
  model::RestRequest request;
  request.endpoint = "${#Project#host}/";
  request.params = std::move(params);
  request.body = std::move(body);
  request.mediaType = std::move(mediaType);
  return request;
}

// The project's id "a b/c" arrives as a%20b%2Fc, so its slash stays inside one path segment. An
// unresolved value becomes empty but its parameter remains, which gives gone= at the end. The body
// and media type are set only to show that GET drops both.
TEST_F(Sending, RestParametersOfEveryStyleWithExpandedValues) {
  using model::ParamStyle;
  auto request = restRequest({{"id", "${#Project#id}", ParamStyle::templated, false},
                              {"q", "x&y", ParamStyle::query, false},
                              {"v", "1", ParamStyle::matrix, false},
                              {"X-Trace", "${#Project#user}", ParamStyle::header, false},
                              {"gone", "${#Project#nothing}", ParamStyle::query, false},
                              {"off", "${#Project#off}", ParamStyle::query, true}},
                             "{\"ignored\":true}", "application/json");
  request.headers = {{"X-Trace", "user header", true}};
  const Exchange exchange = rest("GET", "orders/{id}", request);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  const ServedRequest served = onlyRequest();
  EXPECT_EQ(served.method, "GET");
  EXPECT_EQ(exchange.sent->url, server.url("/orders/a%20b%2Fc;v=1?q=x%26y&gone="));
  // An address with nothing left to escape goes out as it was built.
  EXPECT_EQ(served.target, "/orders/a%20b%2Fc;v=1?q=x%26y&gone=");
  // A header parameter and a user header of the same name are both sent, the parameter first.
  EXPECT_THAT(served.values("X-Trace"), ElementsAre("anna", "user header"));
  EXPECT_TRUE(served.values("Content-Type").empty());  // GET: no body, no media type
  EXPECT_EQ(served.body, "");
  EXPECT_EQ(exchange.sent->body, "");
  // a disabled parameter is not even expanded
  EXPECT_THAT(exchange.unresolved, ElementsAre("#Project#nothing"));
  EXPECT_FALSE(exchange.fault);
}

// The media type becomes the content type only if a body is sent and the user has set no such
// header. A DELETE with a blank body therefore sends neither body nor type, and a PUT with no
// media type goes out without a content type.
TEST_F(Sending, RestBodiesAndMediaTypes) {
  const struct {
    const char* method;
    const char* body;
    const char* mediaType;
    std::vector<model::HeaderEntry> headers;
    const char* sentBody;
    std::vector<std::string> contentTypes;
  } cases[] = {
      {"POST", "{\"u\":\"${#Project#user}\"}", "application/json", {}, "{\"u\":\"anna\"}", {"application/json"}},
      {"POST", "x", "application/json", {{"content-type", "text/plain", true}}, "x", {"text/plain"}},
      {"DELETE", "  ", "application/json", {}, "", {}},
      {"DELETE", "gone", "text/plain", {}, "gone", {"text/plain"}},
      {"PUT", "", "", {}, "", {}},
  };
  for (const auto& c : cases) {
    auto request = restRequest({}, c.body, c.mediaType);
    request.headers = c.headers;
    // The server's log covers all rows, so each row checks that it grew by exactly one before
    // reading the last entry.
    const std::size_t before = server.requests().size();
    const Exchange exchange = rest(c.method, "/items", request);
    ASSERT_FALSE(exchange.error) << c.method << ": " << *exchange.error;
    ASSERT_EQ(server.requests().size(), before + 1);
    const ServedRequest served = server.requests().back();
    EXPECT_EQ(served.method, c.method);
    EXPECT_EQ(served.body, c.sentBody) << c.method << " " << c.body;
    EXPECT_EQ(served.values("Content-Type"), c.contentTypes) << c.method << " " << c.body;
    // Only rows whose content type comes from the media type are checked: it is placed ahead of
    // the other headers in the record.
    if (!c.contentTypes.empty() && c.headers.empty())
      EXPECT_EQ(exchange.sent->headers.front(), (std::pair<std::string, std::string>("Content-Type", c.mediaType)));
  }
}

// An endpoint that expands to nothing is reported like a missing one, though a path is given. The
// ftp endpoint expands properly but its scheme is refused, and the message shows the address after
// joining it with the path. The record is filled each time and nothing reaches the server.
TEST_F(Sending, RestAddressesThatCannotGoOut) {
  snapshot.scopes["Project"]["ftp"] = "ftp://files.example";
  const struct {
    const char* endpoint;
    const char* error;
  } cases[] = {{"${#Project#base}", "No endpoint given."}, {"${#Project#ftp}", "Invalid address: ftp://files.example/x"}};
  for (const auto& c : cases) {
    auto request = restRequest({});
    request.endpoint = c.endpoint;
    const Exchange exchange = rest("GET", "x", request);
    EXPECT_EQ(exchange.error, c.error);
    EXPECT_TRUE(exchange.sent);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Sending, A401IsExplainedByTheOfferedSchemes) {
  answer->set({401, "", {{"WWW-Authenticate", "Basic realm=\"r\""}, {"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\""},
                       {"WWW-Authenticate", "NTLM"}}, "no"});
  const Exchange exchange = rest("GET", "", restRequest({}));
  ASSERT_TRUE(exchange.response);
  EXPECT_EQ(exchange.response->status, 401);
  EXPECT_THAT(authSchemes(exchange.response->headers), ElementsAre("Basic", "Digest", "NTLM"));
}

TEST_F(Sending, BinaryAndNonUtf8Bodies) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  answer->set({200, "", {{"Content-Type", "image/png"}}, png});
  const Exchange image = rest("GET", "", restRequest({}));
  ASSERT_TRUE(image.response);
  EXPECT_EQ(image.response->size, png.size());
  ASSERT_TRUE(image.response->bodyBase64);
  EXPECT_EQ(net::decodeBase64(*image.response->bodyBase64), png);
  EXPECT_TRUE(looksBinary(contentTypeOf(image.response->headers), image.response->body));

  answer->set({200, "", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}, "gr\xfc\xdf"});
  const Exchange latin = rest("GET", "", restRequest({}));
  ASSERT_TRUE(latin.response);
  EXPECT_EQ(latin.response->body, "grüß");
  EXPECT_FALSE(looksBinary(contentTypeOf(latin.response->headers), latin.response->body));
}

// Covers expressions of the form ${=...}, which are evaluated through the expandAll hook, in two
// calls per send. The broken one in the body adds an expansion error but doesn't stop the request.
TEST_F(Sending, InlineExpressionsRunInTheExpressionWorkerWithCredentialsInASecondBatch) {
  auto worker = std::make_shared<execution::ExpressionWorker>();
  std::vector<std::size_t> batches;
  // Wraps the worker only to note how many texts each call receives. The captured locals outlive
  // their use, since the send is waited for before the test ends.
  deps.expandAll = [&](const std::vector<std::string>& texts, const execution::ExpansionSnapshot& values) {
    batches.push_back(texts.size());
    return worker->expandAll(texts, values, text::Language::en);
  };
  model::AuthSettings bearer;
  bearer.type = model::AuthType::bearer;
  bearer.token = "${='t' + (40 + 2)}";
  const Exchange exchange = rest("POST", "", restRequest({}, "${=6*7} ${=nope(}", "text/plain"), bearer);
  ASSERT_FALSE(exchange.error) << *exchange.error;
  EXPECT_THAT(onlyRequest().body, ::testing::StartsWith("42 "));
  // 't' + (40 + 2) joins text and number to t42, and the sent record reveals just the length of
  // the token, 3.
  EXPECT_THAT(onlyRequest().values("Authorization"), ElementsAre("Bearer t42"));
  EXPECT_EQ(exchange.sent->auth, "Bearer token (3 characters)");
  EXPECT_EQ(exchange.expansionErrors.size(), 1u);
  // The counts depend on how many texts the sender collects for each call, so they change when a
  // field to be expanded is added or removed.
  EXPECT_THAT(batches, ElementsAre(3u, 5u));
}

// A REST path reads service, resource, method, request; the resource may be given by its name or
// its path, with or without the leading slash, and the method by its name or its HTTP verb. Since
// a resource path contains slashes itself, a path can't be read by merely counting segments. A
// SOAP path reads interface, operation, request.
TEST_F(Sending, FindingRequestsByIdAndByPathOfNames) {
  model::Project project = projectWithAuth("http://h");
  project.interfaces[0].name = "Shop";
  project.interfaces[0].operations[0].name = "GetOrder";
  // Only the first request gets a name, which is why looking for Request 2 finds nothing.
  project.interfaces[0].operations[0].requests[0].name = "Request 1";
  model::RestService service;
  service.name = "Orders";
  model::RestResource resource;
  resource.name = "Order";
  resource.path = "/orders/{id}";
  model::RestMethod method;
  method.name = "Read";
  method.method = model::HttpMethod::GET;
  model::RestRequest request;
  request.id = "r1";
  request.name = "Request 1";
  method.requests = {request};
  resource.methods = {method};
  service.resources = {resource};
  project.restServices = {service};

  // The alternative held by the target tells a REST request from a SOAP one.
  EXPECT_TRUE(std::holds_alternative<RestTarget>(*findRequest(project, "r1")));
  EXPECT_FALSE(findRequest(project, "nothing"));
  for (const char* path : {"Orders/orders/{id}/GET/Request 1", "Orders//orders/{id}/Read/Request 1",
                           "Orders/Order/GET/Request 1"}) {
    const auto found = findRequestByPath(project, path);
    ASSERT_TRUE(found) << path;
    EXPECT_EQ(std::get<RestTarget>(*found).request->id, "r1");
  }
  const auto soapFound = findRequestByPath(project, "Shop/GetOrder/Request 1");
  ASSERT_TRUE(soapFound);
  EXPECT_EQ(std::get<SoapTarget>(*soapFound).request->id, "inherits");
  EXPECT_FALSE(findRequestByPath(project, "Shop/GetOrder/Request 2"));
  // Everything but the verb fits: the only method is GET, so a near match must not be returned.
  EXPECT_FALSE(findRequestByPath(project, "Orders/orders/{id}/POST/Request 1"));
}

}  // namespace
}  // namespace velmora::requests
