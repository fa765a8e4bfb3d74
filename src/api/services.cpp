#include "api/services.h"

#include "net/http_client.h"

namespace velmora::api {

Services::Services(EventSink& events) : events(events), http(std::make_unique<net::HttpClient>()) {}

Services::~Services() = default;

}  // namespace velmora::api
