#pragma once
// Calling commands through the table in tests: one bounded wait for the one reply, no page.
#include "api/command_table.h"
#include "api/events.h"
#include "api/runtime.h"
#include "support/engine_api.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace velmora::api {

// Events with nobody listening: every delivery reports failure.
class NoEvents : public EventSink {
 public:
  void emit(const std::string&, const Json&, DeliveryReport report) override {
    if (report) report(false);
  }
};

// The reply of `name`; a test failure (and a failure reply) when none comes within `limit`, and
// one for every way its result differs from the description of the commands.
inline Reply callCommand(const CommandTable& table, Runtime& runtime, const std::string& name, const Json& args,
                         std::chrono::seconds limit = std::chrono::seconds(60)) {
  // Shared, so a reply after the limit still has somewhere to go.
  auto answered = std::make_shared<std::promise<Reply>>();
  auto future = answered->get_future();
  table.dispatch(name, args, runtime, [answered](Reply reply) { answered->set_value(std::move(reply)); });
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << name << ": no answer within " << limit.count() << " s";
    return Reply::failure("no answer");
  }
  Reply reply = future.get();
  if (reply.ok())
    for (const std::string& problem : test_support::resultProblems(name, reply.result())) ADD_FAILURE() << problem;
  return reply;
}

}  // namespace velmora::api
