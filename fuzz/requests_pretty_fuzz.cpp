// Pretty printing of answers on arbitrary bodies: the first byte picks the indentation and the
// media type, the rest is the body. prettyText stays within its size bound, and the engine's
// format_body and response_display commands answer.
#include "api/commands.h"
#include "api/services.h"
#include "core/requests/response.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <future>
#include <string_view>

namespace {

using namespace velmora;

struct SilentEvents : api::EventSink {
  void emit(const std::string&, const api::Json&, api::DeliveryReport report) override {
    if (report) report(true);
  }
};

struct Engine {
  SilentEvents events;
  api::Services services{events};
  api::CommandTable table = api::buildCommandTable(services);

  api::Reply call(const std::string& name, const api::Json& args) {
    std::promise<api::Reply> answered;
    table.dispatch(name, args, services.runtime, [&answered](api::Reply reply) { answered.set_value(std::move(reply)); });
    return answered.get_future().get();
  }
};

constexpr const char* mediaTypes[] = {"application/json", "text/xml", "text/plain", "application/octet-stream"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Engine engine;
  if (size == 0) return 0;
  const std::size_t indent = data[0] % 17;
  const char* mediaType = mediaTypes[(data[0] >> 5) % 4];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  for (auto kind : {requests::BodyKind::json, requests::BodyKind::xml}) {
    const requests::PrettyText pretty = requests::prettyText(kind, body, indent);
    // The writers stop soon after the bound: one more line or value at most.
    if (pretty.text.size() > requests::prettyLimit(body.size()) + body.size() + 16 * 256 + 64) std::abort();
    if (pretty.outcome != requests::PrettyOutcome::pretty && pretty.text != body) std::abort();
  }
  const std::string text(body);
  const api::Json exchange = {{"fault", nullptr}, {"unresolved", api::Json::array()}, {"expansionErrors", api::Json::array()},
                              {"response", {{"status", 200}, {"statusText", "OK"}, {"headers", api::Json::array({{"Content-Type", mediaType}})},
                                            {"body", text}, {"timeMs", 1}, {"size", text.size()}}}};
  try {
    engine.call("response_display", {{"exchange", exchange}});
    engine.call("format_body", {{"text", text}, {"kind", "json"}, {"indent", indent}});
    engine.call("format_body", {{"text", text}, {"kind", "xml"}, {"indent", indent}});
  } catch (const nlohmann::json::exception&) {
    std::abort();  // a command must answer, never throw
  }
  return 0;
}
