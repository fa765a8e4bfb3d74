// The mock commands through the command table, with the page's event as the consumer.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "command_call.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace velmora::api {
namespace {

using namespace std::chrono_literals;

// Stands in for the page. Events may be emitted on a mock's own threads while the test waits on
// another, so the list is guarded by the mutex and each arrival wakes the waiting test.
class RecordingEvents : public EventSink {
 public:
  // The lock covers only the insertion. It is released before the report runs, so a report that
  // leads to another emit does not block on the same mutex.
  void emit(const std::string& event, const Json& payload, DeliveryReport report) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event, payload});
    }
    arrived_.notify_all();
    // The report is optional, and calling an empty std::function would throw.
    if (report) report(delivered);
  }
  // Returns a copy of everything recorded so far, not just the new events, once there are at least
  // count of them. After ten seconds it returns with fewer, so a caller has to check the size
  // before indexing.
  std::vector<std::pair<std::string, Json>> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
    return events_;
  }
  // What emit tells the sender about the delivery. It is read outside the lock, so set it before
  // the first request goes out.
  bool delivered = true;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, Json>> events_;
};

// libcurl may hand over a body in several pieces, so each is appended. Returning a number other
// than the bytes received would make it abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A POST through libcurl; returns status and body.
std::pair<long, std::string> post(std::uint16_t port, const std::string& target, const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target, received;
  // Appending to a null list starts a new one. libcurl does not copy it, so it is freed only after
  // the transfer.
  curl_slist* headers = curl_slist_append(nullptr, "X-Test: yes");
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // Setting the fields also turns the request into a POST. libcurl keeps just the pointer, so body
  // has to live until perform returns, and it measures the length up to the first zero byte.
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
  // Ignores a proxy set in the environment, which could not reach this machine's loopback address.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  // A mock that never answers ends the transfer after ten seconds instead of hanging the test.
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_perform(easy.get());
  curl_slist_free_all(headers);
  // Stays 0 when no response arrives, which matches none of the codes the tests expect.
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return {status, received};
}

// The order of the members matters: services is built on events and the table on services, and
// they are destroyed the other way round, so the sink outlives what emits into it.
struct MockCommands : ::testing::Test {
  Reply call(const std::string& name, const Json& args) {
    return callCommand(table, services.runtime, name, args);
  }

  RecordingEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
};

TEST_F(MockCommands, StartRequestEventRespondAndStop) {
  // Port 0 lets the system pick a free port, so tests running side by side do not collide. The
  // reply is the port really opened.
  Reply started = call("mock_start", Json{{"mockId", "svc"}, {"port", 0}, {"public", false}});
  ASSERT_TRUE(started.ok()) << started.error();
  auto port = started.result().get<std::uint16_t>();
  EXPECT_EQ(call("mock_running", Json::object()).result(), (Json{{"svc", port}}));

  // The client needs a thread of its own: its request stays open until mock_respond is called
  // below, so posting from this thread would only run into the timeout.
  auto answered = std::async(std::launch::async, [&] { return post(port, "/orders?id=7", "<order/>"); });
  auto emitted = events.waitFor(1);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].first, "mock-request");
  const Json& payload = emitted[0].second;
  // The order of the keys is checked as well. Json keeps them as inserted; sorted by name, body
  // would come first.
  std::vector<std::string> keys;
  for (const auto& item : payload.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mockId", "requestId", "method", "path", "query", "headers", "body", "remote"}));
  EXPECT_EQ(payload["mockId"], "svc");
  EXPECT_EQ(payload["method"], "POST");
  EXPECT_EQ(payload["path"], "/orders");
  // The target /orders?id=7 is split at the question mark, which belongs to neither part.
  EXPECT_EQ(payload["query"], "id=7");
  EXPECT_EQ(payload["body"], "<order/>");
  // Headers are a list of name and value pairs, not an object, and the names arrive in lower case:
  // "X-Test: yes" was sent.
  EXPECT_NE(std::find(payload["headers"].begin(), payload["headers"].end(), Json::array({"x-test", "yes"})),
            payload["headers"].end());

  // The extra field "ignored" shows that unknown fields in a response do not make decoding fail.
  Json reply = {{"status", 201}, {"headers", Json::array({Json::array({"Content-Type", "text/xml"})})},
                {"body", "<ok/>"}, {"ignored", true}};
  // The requestId from the event is what links this answer to the connection that is still open.
  EXPECT_TRUE(call("mock_respond", Json{{"requestId", payload["requestId"]}, {"response", reply}}).ok());
  EXPECT_EQ(answered.get(), (std::pair<long, std::string>{201, "<ok/>"}));
  // An id that is not waiting, and a mock that is not running: no failure.
  EXPECT_TRUE(call("mock_respond", Json{{"requestId", 999999}, {"response", reply}}).ok());
  EXPECT_TRUE(call("mock_stop", Json{{"mockId", "svc"}}).ok());
  // The second stop finds nothing running and still succeeds.
  EXPECT_TRUE(call("mock_stop", Json{{"mockId", "svc"}}).ok());
  EXPECT_EQ(call("mock_running", Json::object()).result(), Json::object());
}

TEST_F(MockCommands, StartFailuresAndArgumentDecoding) {
  // This mock stays up for the next two checks: one reuses its id, the other its port.
  auto port = call("mock_start", Json{{"mockId", "a"}, {"port", 0}, {"public", false}}).result().get<std::uint16_t>();
  EXPECT_EQ(call("mock_start", Json{{"mockId", "a"}, {"port", 0}, {"public", false}}).error(), "Der Mock läuft bereits");
  // Asking for the port that mock a holds makes the bind fail reliably. The system's own reason is
  // appended untranslated to the German message.
  EXPECT_EQ(call("mock_start", Json{{"mockId", "b"}, {"port", port}, {"public", false}}).error(),
            "Port " + std::to_string(port) + " lässt sich nicht öffnen: Address already in use");
  struct Case {
    const char* command;
    Json args;
    const char* fragment;
  };
  // Each row breaks one argument: 70000 does not fit a 16-bit port, -1 is no request id, and the
  // header "x" is a plain string where a pair is expected. The request ids need not exist, because
  // decoding fails first.
  const Case cases[] = {
      {"mock_start", Json{{"mockId", "c"}, {"port", 70000}, {"public", false}}, "invalid args `port`"},
      {"mock_start", Json{{"mockId", "c"}, {"port", 0}}, "invalid args `public`"},
      {"mock_respond", Json{{"requestId", -1}, {"response", Json::object()}}, "invalid args `requestId`"},
      {"mock_respond", Json{{"requestId", 1}, {"response", Json{{"status", 200}, {"headers", Json::array()}}}},
       "missing field `body`"},
      {"mock_respond", Json{{"requestId", 1}, {"response", Json{{"status", 200}, {"headers", Json::array({"x"})}, {"body", ""}}}},
       "invalid args `response`"},
  };
  for (const Case& c : cases) {
    Reply reply = call(c.command, c.args);
    ASSERT_FALSE(reply.ok()) << c.args.dump();
    EXPECT_NE(reply.error().find(c.fragment), std::string::npos) << reply.error();
  }
}

TEST_F(MockCommands, UndeliveredEventIsAnswered500) {
  // The sink now reports false, so the mock knows that nobody will answer and replies at once.
  // That is why post can run on this thread here.
  events.delivered = false;
  auto port = call("mock_start", Json{{"mockId", "a"}, {"port", 0}, {"public", false}}).result().get<std::uint16_t>();
  EXPECT_EQ(post(port, "/", "x"), (std::pair<long, std::string>{500, "Velmora ist nicht bereit"}));
}

// A GET through libcurl; returns status and body.
std::pair<long, std::string> get(std::uint16_t port, const std::string& target) {
  // Without a body or method option libcurl sends a GET. Otherwise this follows post.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target, received;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return {status, received};
}

// The id below belongs to a mock service in this file, so the two have to change together.
const std::string mockProject = std::string(VELMORA_FIXTURES) + "/mocks/orders-mock.velmora.yaml";
const std::string serviceId = "3b0c5f0e-6a43-4f4e-9d7e-1a2b3c4d5e61";

// Three requests are made and then looked at twice: mock_log lists them newest first, the events
// bring them oldest first.
TEST_F(MockCommands, ServiceFromRecordsWithUpdateLogAndBatchedEvents) {
  Json project = call("project_read", Json{{"path", mockProject}}).result();
  // Here the mock is started from the project's records instead of an id and a port. The service
  // answers by itself and is listed under its own id.
  Reply started = call("mock_start", Json{{"project", project}, {"mockServiceId", serviceId}});
  ASSERT_TRUE(started.ok()) << started.error();
  auto port = started.result().get<std::uint16_t>();
  EXPECT_EQ(call("mock_running", Json::object()).result(), (Json{{serviceId, port}}));
  // The answer is filled in per request: 7 comes from the path, the shop name from the project's
  // first property, which is edited below.
  EXPECT_EQ(get(port, "/mock/orders/7"), (std::pair<long, std::string>{200, R"({"id": "7", "shop": "Corner Shop"})"}));

  // An edit reaches the running service with the next request.
  project["properties"][0]["value"] = "Big Shop";
  // The reply names the running services that took over the edited project. The port stays the
  // same, so no restart is needed.
  EXPECT_EQ(call("mock_update", Json{{"project", project}}).result(), Json::array({serviceId}));
  EXPECT_EQ(get(port, "/mock/orders/8").second, R"({"id": "8", "shop": "Big Shop"})");
  // A request that matches nothing is still logged, which makes it the third entry.
  EXPECT_EQ(get(port, "/elsewhere").first, 404);

  Json log = call("mock_log", Json{{"mockServiceId", serviceId}}).result();
  ASSERT_EQ(log.size(), 3u);
  // Index 0 is the latest request, so the first one, /mock/orders/7, is at index 2.
  EXPECT_EQ(log[0]["path"], "/elsewhere");
  EXPECT_EQ(log[0]["reason"], "no matching operation");
  // The key is left out when no operation matched, not set to null.
  EXPECT_FALSE(log[0].contains("operation"));
  EXPECT_EQ(log[2]["operation"], "GET /orders/{id}");
  EXPECT_EQ(log[2]["response"], "Response 1");

  // Every entry reaches the page, oldest first, in as few deliveries as the interval allows.
  std::vector<Json> delivered;
  // Several entries can share one event, so counting events would not do. Up to 50 rounds with
  // pauses of 100 ms give the deliveries about five seconds.
  for (int round = 0; round < 50 && delivered.size() < 3; ++round) {
    // waitFor returns the events from the start each time, so the list is rebuilt. Appending would
    // count earlier entries again.
    delivered.clear();
    for (const auto& [name, payload] : events.waitFor(1)) {
      // A service that answers from its records asks the page nothing, so only log events may
      // appear.
      ASSERT_EQ(name, "mock-log");
      for (const Json& item : payload) delivered.push_back(item);
    }
    if (delivered.size() < 3) std::this_thread::sleep_for(100ms);
  }
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0]["mockServiceId"], serviceId);
  EXPECT_EQ(delivered[0]["entry"]["path"], "/mock/orders/7");
  EXPECT_EQ(delivered[2]["entry"]["status"], 404);

  EXPECT_TRUE(call("mock_log_clear", Json{{"mockServiceId", serviceId}}).ok());
  EXPECT_EQ(call("mock_log", Json{{"mockServiceId", serviceId}}).result(), Json::array());
  EXPECT_TRUE(call("mock_stop", Json{{"mockId", serviceId}}).ok());
  // Once the service is stopped there is nothing to update: the reply is an empty list, not an
  // error.
  EXPECT_EQ(call("mock_update", Json{{"project", project}}).result(), Json::array());
  EXPECT_EQ(call("mock_start", Json{{"project", project}, {"mockServiceId", "nope"}}).error().find("invalid args `mockServiceId`"), 0u);
}

TEST_F(MockCommands, InterfaceSamplesFromTheStoredDescription) {
  Reply imported = call("wsdl_import", Json{{"url", std::string(VELMORA_FIXTURES) + "/wsdl/orders/orders.wsdl"}});
  ASSERT_TRUE(imported.ok()) << imported.error();
  Json project = call("project_read", Json{{"path", mockProject}}).result();
  project["interfaces"] = imported.result()["interfaces"];
  project["definitions"] = imported.result()["definitions"];
  const std::string interfaceId = project["interfaces"][0]["id"];
  Reply samples = call("mock_interface_samples", Json{{"project", project}, {"interfaceId", interfaceId}});
  ASSERT_TRUE(samples.ok()) << samples.error();
  // Each operation with its action and request element; one-way operations have no sample response.
  Json brief = Json::array();
  for (const Json& operation : samples.result())
    brief.push_back({operation["name"], operation["soapAction"], operation["requestElement"], !operation["response"].get<std::string>().empty()});
  EXPECT_EQ(brief, (Json{{"ärgern", "", "Cancel", false}, {"Cancel", "", "Cancel", false}, {"getOrder", "urn:orders/getOrder", "GetOrder", true}}));
  EXPECT_EQ(samples.result()[2]["response"],
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:tns=\"urn:orders\">\n"
            "   <soapenv:Header/>\n"
            "   <soapenv:Body>\n"
            "      <tns:GetOrderResponse>\n"
            "         <tns:order state=\"?\">\n"
            "            <id>?</id>\n"
            "            <!--At least 1×, unbounded repeatable:-->\n"
            "            <line>?</line>\n"
            "         </tns:order>\n"
            "      </tns:GetOrderResponse>\n"
            "   </soapenv:Body>\n"
            "</soapenv:Envelope>");
  // An interface without a binding name (made by hand) is found in the description by its name.
  Json unbound = project;
  unbound["interfaces"][0]["bindingName"] = "";
  Reply byName = call("mock_interface_samples", Json{{"project", unbound}, {"interfaceId", interfaceId}});
  ASSERT_TRUE(byName.ok()) << byName.error();
  EXPECT_EQ(byName.result(), samples.result());
  unbound["interfaces"][0]["name"] = "Nothing";
  EXPECT_EQ(call("mock_interface_samples", Json{{"project", unbound}, {"interfaceId", interfaceId}}).error(),
            "No WSDL stored, responses are empty");
  project["definitions"] = Json::object();
  EXPECT_EQ(call("mock_interface_samples", Json{{"project", project}, {"interfaceId", interfaceId}}).error(),
            "No WSDL stored, responses are empty");
}

// A SOAP client nobody here wrote (npm `soap`, tests/peers) calls a mock service made from the same
// WSDL and must read our answers without errors: the sample response for an operation with output,
// and the SOAP fault for a request that matches nothing.
TEST_F(MockCommands, RealSoapClientReadsTheMockMadeFromItsWsdl) {
  const std::string peers = std::string(VELMORA_SOURCE_DIR) + "/tests/peers";
  // Opening the package's file is the test for its presence. Where it is missing, the test is
  // skipped and not failed.
  if (!std::ifstream(peers + "/node_modules/soap/package.json"))
    GTEST_SKIP() << "npm soap is not installed (scripts/bootstrap.sh installs tests/peers)";
  const std::string wsdl = std::string(VELMORA_FIXTURES) + "/wsdl/orders/orders.wsdl";
  Json imported = call("wsdl_import", Json{{"url", wsdl}}).result();
  Json project = call("project_read", Json{{"path", mockProject}}).result();
  project["interfaces"] = imported["interfaces"];
  project["definitions"] = imported["definitions"];
  const Json& iface = project["interfaces"][0];
  ASSERT_EQ(iface["soapVersion"], "1.1");
  Json samples = call("mock_interface_samples", Json{{"project", project}, {"interfaceId", iface["id"]}}).result();
  // The records the page makes for a mock service from this interface.
  Json operations = Json::array();
  for (const Json& sample : samples) {
    // With a single response, dispatching in sequence gives that same response to every request.
    Json operation = {{"id", "op-" + sample["name"].get<std::string>()}, {"name", sample["name"]}, {"kind", "soap"},
                      {"requestElement", sample["requestElement"]}, {"dispatch", "sequence"}, {"rules", Json::array()},
                      {"expression", ""}, {"script", ""}, {"defaultResponse", "Response 1"}};
    // An operation without a SOAP action gets no such key instead of an empty one.
    if (!sample["soapAction"].get<std::string>().empty()) operation["soapAction"] = sample["soapAction"];
    operation["responses"] = Json::array({Json{{"id", "r-" + sample["name"].get<std::string>()}, {"name", "Response 1"},
                                               {"status", 200}, {"mediaType", "text/xml;charset=UTF-8"}, {"delayMs", 0},
                                               {"headers", Json::array()}, {"body", sample["response"]}}});
    operations.push_back(std::move(operation));
  }
  project["mockServices"] = Json::array(
      {Json{{"id", "soap-mock"}, {"name", "Orders Mock"}, {"port", 0}, {"path", "/orders"}, {"operations", operations}}});
  Reply started = call("mock_start", Json{{"project", project}, {"mockServiceId", "soap-mock"}});
  ASSERT_TRUE(started.ok()) << started.error();
  // The port was left to the system, so the endpoint is put together from the reply and the path
  // of the service.
  const std::string endpoint = "http://127.0.0.1:" + std::to_string(started.result().get<int>()) + "/orders";

  // Runs the client through a shell and returns its exit status with all it printed. The single
  // quotes carry the JSON's double quotes through the shell, so no argument may contain a single
  // quote itself. Error output is merged in, so a failed check can show it.
  auto client = [&](const std::string& operation, const std::string& args) {
    std::string command = "node '" + peers + "/soap_client.mjs' '" + wsdl + "' '" + endpoint + "' '" + operation + "' '" +
                          args + "' 2>&1";
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // pclose waits for the client to end and returns its status, which is 0 only when it exited
    // normally with 0.
    return std::pair{pclose(pipe), output};
  };
  auto [status, output] = client("getOrder", R"({"id": 7})");
  ASSERT_EQ(status, 0) << output;
  // Parsing without exceptions turns output that is not JSON into a discarded value, so the next
  // check can print the text.
  Json parsed = Json::parse(output, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << output;
  // The sample has a question mark in place of real values. Finding it in both the element and the
  // attribute shows that the client understood the structure.
  EXPECT_EQ(parsed["order"]["id"], "?") << output;
  EXPECT_EQ(parsed["order"]["attributes"]["state"], "?") << output;

  // Nothing answers in a service without operations: the client reads our fault.
  project["mockServices"][0]["operations"] = Json::array();
  ASSERT_EQ(call("mock_update", Json{{"project", project}}).result(), Json::array({"soap-mock"}));
  auto [faultStatus, faultOutput] = client("getOrder", R"({"id": 7})");
  EXPECT_NE(faultStatus, 0);
  EXPECT_NE(faultOutput.find("soapenv:Server: No mock operation matches POST /orders"), std::string::npos) << faultOutput;
  // The newest entry is first, so index 1 is the earlier call that was answered.
  EXPECT_EQ(call("mock_log", Json{{"mockServiceId", "soap-mock"}}).result()[1]["operation"], "getOrder");
}

}  // namespace
}  // namespace velmora::api
