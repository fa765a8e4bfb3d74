#include "api/services.h"

#include "api/mock_events.h"
#include "net/http_client.h"
#include "net/mock/mock_servers.h"
#include "sys/system_info.h"

namespace velmora::api {

Services::Services(EventSink& events) : events(events), http(std::make_unique<net::HttpClient>()),
      loginEnvironment(std::make_shared<sys::LoginEnvironment>()) {
  mockEvents = std::make_unique<MockEventForwarder>(events);
  mocks = std::make_unique<net::mock::MockServers>(*mockEvents);
}

Services::~Services() = default;

}  // namespace velmora::api
