#include "host/page_events.h"

#include "host/main_thread.h"

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <memory>

namespace velmora::host {
namespace {

// The page installs window.__velmoraEvent(name, payload) → true when a listener took it.
// Invalid UTF-8 in a payload goes out as U+FFFD rather than failing the event.
std::string dispatchScript(const std::string& event, const api::Json& payload) {
  auto text = [](const api::Json& value) { return value.dump(-1, ' ', false, api::Json::error_handler_t::replace); };
  return "(typeof window.__velmoraEvent === 'function') ? window.__velmoraEvent(" + text(api::Json(event)) + ", " +
         text(payload) + ") === true : false";
}

void finished(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<api::DeliveryReport> report(static_cast<api::DeliveryReport*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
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
  std::string script = dispatchScript(event, payload);
  onMainThread([this, script = std::move(script), report = std::move(report)]() mutable {
    if (!view_) {
      if (report) report(false);
      return;
    }
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, finished, new api::DeliveryReport(std::move(report)));
  });
}

}  // namespace velmora::host
