#pragma once
// Delivers engine events to the page by calling its event dispatcher.
#include "api/events.h"

typedef struct _WebKitWebView WebKitWebView;

namespace velmora::host {

class PageEvents : public api::EventSink {
 public:
  // Until a view is attached (and after it is gone) nothing is delivered.
  void attach(WebKitWebView* view);
  void emit(const std::string& event, const api::Json& payload, api::DeliveryReport report) override;

 private:
  WebKitWebView* view_ = nullptr;  // not owned; touched only on the main thread
};

}  // namespace velmora::host
