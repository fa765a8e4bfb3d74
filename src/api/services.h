#pragma once
// The shared state every command handler may reach: created once before the window,
// alive for the whole process, never replaced.
#include "api/events.h"
#include "api/runtime.h"
#include "core/text/catalogue.h"

#include <atomic>
#include <memory>

namespace velmora::api {

struct Services {
  explicit Services(EventSink& events) : events(events) {}

  EventSink& events;
  Runtime runtime;
  // The interface language for texts the engine produces; the page sets it on start and change.
  std::atomic<text::Language> language{text::Language::en};
};

}  // namespace velmora::api
