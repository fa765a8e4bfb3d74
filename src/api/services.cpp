#include "api/services.h"

namespace velmora::api {

Services::Services(EventSink& events) : events(events) {}

Services::~Services() = default;

}  // namespace velmora::api
