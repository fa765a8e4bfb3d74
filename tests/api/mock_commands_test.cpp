// The mock commands through the command table, with the page's event as the consumer.
#include "api/command_table.h"
#include "api/commands.h"
#include "api/runtime.h"
#include "command_call.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <future>
#include <mutex>

namespace velmora::api {
namespace {

using namespace std::chrono_literals;

class RecordingEvents : public EventSink {
 public:
  void emit(const std::string& event, const Json& payload, DeliveryReport report) override {
    {
      std::lock_guard lock(mutex_);
      events_.push_back({event, payload});
    }
    arrived_.notify_all();
    if (report) report(delivered);
  }
  std::vector<std::pair<std::string, Json>> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return events_.size() >= count; });
    return events_;
  }
  bool delivered = true;

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, Json>> events_;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// A POST through libcurl; returns status and body.
std::pair<long, std::string> post(std::uint16_t port, const std::string& target, const std::string& body) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + target, received;
  curl_slist* headers = curl_slist_append(nullptr, "X-Test: yes");
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
  curl_easy_perform(easy.get());
  curl_slist_free_all(headers);
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return {status, received};
}

struct MockCommands : ::testing::Test {
  Reply call(const std::string& name, const Json& args) {
    return callCommand(table, services.runtime, name, args);
  }

  RecordingEvents events;
  Services services{events};
  CommandTable table = buildCommandTable(services);
};

TEST_F(MockCommands, StartRequestEventRespondAndStop) {
  Reply started = call("mock_start", Json{{"mockId", "svc"}, {"port", 0}, {"public", false}});
  ASSERT_TRUE(started.ok()) << started.error();
  auto port = started.result().get<std::uint16_t>();
  EXPECT_EQ(call("mock_running", Json::object()).result(), (Json{{"svc", port}}));

  auto answered = std::async(std::launch::async, [&] { return post(port, "/orders?id=7", "<order/>"); });
  auto emitted = events.waitFor(1);
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].first, "mock-request");
  const Json& payload = emitted[0].second;
  std::vector<std::string> keys;
  for (const auto& item : payload.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"mockId", "requestId", "method", "path", "query", "headers", "body", "remote"}));
  EXPECT_EQ(payload["mockId"], "svc");
  EXPECT_EQ(payload["method"], "POST");
  EXPECT_EQ(payload["path"], "/orders");
  EXPECT_EQ(payload["query"], "id=7");
  EXPECT_EQ(payload["body"], "<order/>");
  EXPECT_NE(std::find(payload["headers"].begin(), payload["headers"].end(), Json::array({"x-test", "yes"})),
            payload["headers"].end());

  Json reply = {{"status", 201}, {"headers", Json::array({Json::array({"Content-Type", "text/xml"})})},
                {"body", "<ok/>"}, {"ignored", true}};
  EXPECT_TRUE(call("mock_respond", Json{{"requestId", payload["requestId"]}, {"response", reply}}).ok());
  EXPECT_EQ(answered.get(), (std::pair<long, std::string>{201, "<ok/>"}));
  // An id that is not waiting, and a mock that is not running: no failure.
  EXPECT_TRUE(call("mock_respond", Json{{"requestId", 999999}, {"response", reply}}).ok());
  EXPECT_TRUE(call("mock_stop", Json{{"mockId", "svc"}}).ok());
  EXPECT_TRUE(call("mock_stop", Json{{"mockId", "svc"}}).ok());
  EXPECT_EQ(call("mock_running", Json::object()).result(), Json::object());
}

TEST_F(MockCommands, StartFailuresAndArgumentDecoding) {
  auto port = call("mock_start", Json{{"mockId", "a"}, {"port", 0}, {"public", false}}).result().get<std::uint16_t>();
  EXPECT_EQ(call("mock_start", Json{{"mockId", "a"}, {"port", 0}, {"public", false}}).error(), "Der Mock läuft bereits");
  EXPECT_EQ(call("mock_start", Json{{"mockId", "b"}, {"port", port}, {"public", false}}).error(),
            "Port " + std::to_string(port) + " lässt sich nicht öffnen: Address already in use");
  struct Case {
    const char* command;
    Json args;
    const char* fragment;
  };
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
  events.delivered = false;
  auto port = call("mock_start", Json{{"mockId", "a"}, {"port", 0}, {"public", false}}).result().get<std::uint16_t>();
  EXPECT_EQ(post(port, "/", "x"), (std::pair<long, std::string>{500, "Velmora ist nicht bereit"}));
}

}  // namespace
}  // namespace velmora::api
