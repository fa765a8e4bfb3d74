#pragma once
// Waits (bounded) for the asynchronous transport calls, and gives each test a clean
// environment for the variables the client reads.
#include "net/http_request.h"
#include "net/load_resource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace velmora::net {

template <class Outcome, class Start>
Outcome waitFor(Start start) {
  // Shared with the callback, so an answer arriving after the timeout still finds a living
  // promise.
  auto promise = std::make_shared<std::promise<Outcome>>();
  auto future = promise->get_future();
  start([promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 30 s";
    // Every Outcome used here must therefore be constructible from a Failure.
    return Failure{"no answer"};
  }
  return future.get();
}

inline HttpOutcome call(HttpClient& client, HttpRequest request) {
  return waitFor<HttpOutcome>([&](auto done) { httpRequest(client, std::move(request), std::move(done)); });
}

inline LoadOutcome load(HttpClient& client, const std::string& url) {
  return waitFor<LoadOutcome>([&](auto done) { loadResource(client, url, std::move(done)); });
}

inline HttpRequest get(std::string url) { return HttpRequest{"GET", std::move(url), {}, std::nullopt, 0, {}}; }

// The response, failing the test with the error text when there is none.
inline HttpResponse ok(const HttpOutcome& outcome) {
  if (auto* failure = std::get_if<Failure>(&outcome)) {
    ADD_FAILURE() << "failed: " << failure->text;
    return {};
  }
  return std::get<HttpResponse>(outcome);
}

inline std::string failure(const HttpOutcome& outcome) {
  if (auto* f = std::get_if<Failure>(&outcome)) return f->text;
  ADD_FAILURE() << "expected a failure, got status " << std::get<HttpResponse>(outcome).status;
  return {};
}

// Clears the variables the client reads from the environment and restores them afterwards.
class CleanEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                             "NO_PROXY", "no_proxy", "REQUEST_METHOD", "SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      // An unset variable is saved as nullopt, apart from an empty value, so TearDown() removes it
      // again instead of setting it to "".
      if (const char* value = std::getenv(name)) saved_[name] = value;
      else saved_[name] = std::nullopt;
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  // TearDown() undoes this only for the names listed in SetUp().
  static void set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// A transport table run once per path of the client: the parameter says whether plain http://
// goes over the lean HTTP/1.1 path (HttpClient::Options::plainHttp) or libcurl.
class TransportPaths : public CleanEnvironment, public ::testing::WithParamInterface<bool> {
 protected:
  static HttpClient::Options options(HttpClient::Options chosen = {}) {
    chosen.plainHttp = GetParam();
    return chosen;
  }
};

inline std::string pathName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "plain" : "curl"; }

}  // namespace velmora::net
