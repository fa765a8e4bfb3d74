#include "host/page_events.h"

#include "host/main_thread.h"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>

namespace velmora::host {
namespace {

// The page installs window.__velmoraEvent(name, payload) → true when a listener took it. Every
// event runs this one function body with the event as arguments: the web process compiles it
// once, where a new script text per event cost a compile each and swelled its memory under a
// busy mock. Invalid UTF-8 in a payload goes out as U+FFFD rather than failing the event.
constexpr std::string_view dispatchBody =
    "return (typeof window.__velmoraEvent === 'function') ? "
    "window.__velmoraEvent(name, JSON.parse(payload)) === true : false;";

GVariant* eventArguments(const std::string& event, const api::Json& payload) {
  const std::string text = payload.dump(-1, ' ', false, api::Json::error_handler_t::replace);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(text.c_str()));
  return g_variant_builder_end(&builder);
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<api::DeliveryReport> report(static_cast<api::DeliveryReport*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  bool delivered = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  if (*report) (*report)(delivered);
}

}  // namespace

void PageEvents::attach(WebKitWebView* view) {
  view_ = view;
  if (view) g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view_));
}

void PageEvents::emit(const std::string& event, const api::Json& payload, api::DeliveryReport report) {
  // A floating reference until the call takes it; built here, off the main thread's time.
  GVariant* arguments = g_variant_ref_sink(eventArguments(event, payload));
  onMainThread([this, arguments, report = std::move(report)]() mutable {
    if (!view_) {
      g_variant_unref(arguments);
      if (report) report(false);
      return;
    }
    webkit_web_view_call_async_javascript_function(view_, dispatchBody.data(), static_cast<gssize>(dispatchBody.size()),
                                                   arguments, nullptr, nullptr, nullptr, finished,
                                                   new api::DeliveryReport(std::move(report)));
    g_variant_unref(arguments);
  });
}

}  // namespace velmora::host
