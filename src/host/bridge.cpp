#include "host/bridge.h"

#include "core/text/nesting.h"
#include "host/main_thread.h"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

namespace velmora::host {
namespace {

constexpr const char* handlerName = "velmora";

// Holds the page's reply handle until the command answers.
struct PendingReply {
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context) : reply(reply), context(context) {}
  // Owns one reference of each: a copy would drop them twice and the page would get undefined.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply;
  // The context WebKit read the message in, kept alive for the answer. Contexts of our own
  // (a new JavaScript machine each) crashed the host inside WebKit's serializer: strings of one
  // machine ended up in the atom table another one read.
  JSCContext* context;
};

void answerPage(const std::shared_ptr<PendingReply>& pending, const api::Reply& reply) {
  if (!reply.ok()) {
    webkit_script_message_reply_return_error_message(pending->reply, reply.error().c_str());
    return;
  }
  // The result goes out as its JSON text, which the page parses: one string instead of an
  // object graph built on the main thread.
  const std::string text = reply.resultText();
  JSCValue* value = jsc_value_new_string(pending->context, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
}

gboolean onMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  auto pending = std::make_shared<PendingReply>(webkit_script_message_reply_ref(reply),
                                                JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
  gchar* json = jsc_value_to_json(message, 0);
  std::string text = json ? json : "null";
  g_free(json);
  bridge->handle(text, [pending](const api::Reply& answer) { answerPage(pending, answer); });
  return TRUE;
}

}  // namespace

void Bridge::install(WebKitUserContentManager* manager) {
  g_signal_connect(manager, "script-message-with-reply-received::velmora", G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handlerName, nullptr);
}

void Bridge::handle(const std::string& message, std::function<void(const api::Reply&)> answer) {
  // Answers always reach the page on the main thread, whichever thread the command finished on.
  auto respond = [answer = std::move(answer)](api::Reply reply) {
    onMainThread([answer, reply = std::move(reply)] { answer(reply); });
  };
  if (!text::jsonNestingWithin(message)) {
    respond(api::Reply::failure("invalid message: nested deeper than " + std::to_string(text::maxNestingDepth) + " levels"));
    return;
  }
  api::Json call = api::Json::parse(message, nullptr, false);
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
    respond(api::Reply::failure("invalid message: expected {cmd, args}"));
    return;
  }
  api::Json args = call.contains("args") && !call["args"].is_null() ? call["args"] : api::Json::object();
  table_.dispatch(call["cmd"].get<std::string>(), args, services_.runtime, std::move(respond));
}

}  // namespace velmora::host
