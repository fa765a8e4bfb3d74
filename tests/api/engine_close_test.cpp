// Closing the engine while its commands still work: the command table goes first and then the
// shared objects, as the cli and the tests tear it down. Each long-running thing is under way
// at that moment; the closing must end soon, and nothing may touch what is gone (the sanitizer
// pass sees that).
#include "command_setup.h"
#include "core/model/json.h"
#include "core/testing/run_fixture.h"
#include "support/loopback_server.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::api {
namespace {

using namespace std::chrono_literals;
using velmora::test_support::LoopbackServer;
using velmora::test_support::ServedRequest;
using velmora::test_support::ServedResponse;

// The engine as the cli builds it: the table after the services, so it goes first.
struct Engine {
  explicit Engine(EventSink& events) : services(events) {}
  Services services;
  CommandTable table = buildCommandTable(services);
};

class EngineClose : public ::testing::Test {
 protected:
  RecordedEvents events;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(events);

  std::future<Reply> start(const std::string& name, const Json& args) {
    auto answered = std::make_shared<std::promise<Reply>>();
    auto future = answered->get_future();
    engine->table.dispatch(name, args, engine->services.runtime, [answered](Reply reply) { answered->set_value(std::move(reply)); });
    return future;
  }

  // Waits (bounded) for the first event of that name: the work is under way.
  void waitUnderWay(const std::string& event) { ASSERT_TRUE(events.waitFor(event, 30s)) << "no " << event << " within 30 s"; }

  // Tears the engine down; a closing that hangs ends the program rather than the test run.
  void close() {
    std::promise<void> closed;
    std::thread closing([this, &closed] {
      engine.reset();
      closed.set_value();
    });
    if (closed.get_future().wait_for(30s) != std::future_status::ready) {
      std::fprintf(stderr, "the engine did not close within 30 s\n");
      std::abort();
    }
    closing.join();
  }

  // Case "C" of suite "S" with `steps`, and load test "L" of it.
  static Json project(std::vector<model::TestStep> steps) {
    model::TestCase c;
    c.id = "c";
    c.name = "C";
    c.steps = std::move(steps);
    c.loadTests = {{"l", "L", 2, model::LimitType::time, 600, 0, 0}};
    model::TestSuite suite;
    suite.id = "s";
    suite.name = "S";
    suite.testCases = {c};
    model::Project p;
    p.id = "p";
    p.name = "Shop";
    p.testSuites = {suite};
    return model::toJson(p);
  }
};

// A reply that came says the work ended as cancelled (or failed); one that never comes is
// dropped with the engine, which the future reports as a broken promise.
bool endedOrDropped(std::future<Reply>& reply) {
  if (reply.wait_for(5s) != std::future_status::ready) return false;
  try {
    reply.get();
  } catch (const std::future_error&) {
  }
  return true;
}

TEST_F(EngineClose, ARunWaitingInADelayStepEnds) {
  auto reply = start("run_start", {{"project", project({testing::delayStep("Wait", 600000)})}, {"target", {{"kind", "case"}, {"id", "c"}}}});
  waitUnderWay("run-progress");
  close();
  ASSERT_EQ(reply.wait_for(0s), std::future_status::ready);
  Reply ended = reply.get();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended.result()["status"], "cancelled");
}

TEST_F(EngineClose, ALoadTestWithUsersInFlightEnds) {
  LoopbackServer server{[](const ServedRequest&) { return ServedResponse{200, "", {}, "{}", 20ms}; }};
  std::string address = server.url("/");
  address.pop_back();
  auto reply = start("load_start", {{"project", project({testing::restStep("Get", address, "/get"), testing::delayStep("Wait", 600000)})},
                                    {"loadTestId", "l"}});
  waitUnderWay("load-stats");
  close();
  ASSERT_EQ(reply.wait_for(0s), std::future_status::ready);
  Reply ended = reply.get();
  ASSERT_TRUE(ended.ok()) << ended.error();
  EXPECT_EQ(ended.result()["status"], "cancelled");
}

// The device grant polls on a thread of its own through the engine's HTTP client.
TEST_F(EngineClose, ADeviceGrantStillPollingEnds) {
  std::atomic<int> polls{0};
  LoopbackServer server{[&polls](const ServedRequest& request) {
    if (request.target == "/device")
      return ServedResponse{200, "", {{"Content-Type", "application/json"}},
                            R"({"device_code":"dc","user_code":"AB-12","verification_uri":"https://id.example/device","interval":0,"expires_in":600})"};
    ++polls;
    return ServedResponse{400, "", {{"Content-Type", "application/json"}}, R"({"error":"authorization_pending"})"};
  }};
  model::AuthSettings auth;
  auth.type = model::AuthType::oauth2;
  auth.oauth2.grant = "deviceCode";
  auth.oauth2.clientId = "velmora-close";
  auth.oauth2.tokenUrl = server.url("/token");
  auth.oauth2.deviceAuthorizationUrl = server.url("/device");
  model::Project p;
  p.id = "close";
  p.name = "Close";
  auto reply = start("oauth_token", {{"project", model::toJson(p)}, {"auth", model::toJson(auth)}, {"flowId", "f"}});
  waitUnderWay("oauth-device");
  close();
  const int after = polls.load();
  ASSERT_EQ(reply.wait_for(0s), std::future_status::ready);
  Reply ended = reply.get();
  EXPECT_FALSE(ended.ok());
  // The flow has let go of the client: no poll reaches the server after the closing.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(after) + 1);
}

// A send the server holds back, and a bare mock listener whose request waits for the page.
TEST_F(EngineClose, APendingSendAndAWaitingMockRequestEnd) {
  LoopbackServer slow{[](const ServedRequest&) { return ServedResponse{200, "", {}, "late", 60s}; }};
  model::RestService service;
  service.id = "rs";
  service.name = "Slow";
  std::string address = slow.url("/");
  address.pop_back();
  service.endpoints = {address};
  model::RestResource resource;
  resource.id = "rr";
  resource.name = "Get";
  resource.path = "/get";
  model::RestMethod method;
  method.id = "rm";
  method.name = "GET";
  model::RestRequest request;
  request.id = "req";
  request.name = "Req";
  request.endpoint = address;
  method.requests = {request};
  resource.methods = {method};
  service.resources = {resource};
  model::Project p;
  p.id = "p";
  p.name = "Shop";
  p.restServices = {service};
  auto sent = start("send_request", {{"project", model::toJson(p)}, {"requestId", "req"}});
  waitUnderWay("request-sent");

  Reply listening = callCommand(engine->table, engine->services.runtime, "mock_start",
                                {{"mockId", "bare"}, {"port", 0}, {"public", false}});
  ASSERT_TRUE(listening.ok()) << listening.error();
  const auto port = listening.result().get<int>();
  std::promise<long> mockStatus;
  std::thread client([port, &mockStatus] {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/waiting";
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 20000L);
    long status = 0;
    curl_easy_perform(easy.get());
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    mockStatus.set_value(status);
  });
  waitUnderWay("mock-request");
  close();
  EXPECT_TRUE(endedOrDropped(sent));
  auto status = mockStatus.get_future();
  EXPECT_EQ(status.wait_for(15s), std::future_status::ready) << "the mock's client still waits after the closing";
  client.join();
}

}  // namespace
}  // namespace velmora::api
