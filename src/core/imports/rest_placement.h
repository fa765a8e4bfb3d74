#pragma once
// Where a new REST request made from an address goes: the service with that endpoint, the
// resource with that path and the method, each found or made. velmora-cli's cURL import places
// with it; the page holds the same rule (ui/src/model/rest.ts), both tested from
// tests/cases/rest_placement.json.
#include "core/model/records.h"
#include "core/requests/rest.h"

#include <vector>

namespace velmora::imports {

// A resource for `path`, named by it ("/" when empty), with the template parameters among
// `params` as its defaults, their values empty.
model::RestResource newRestResource(const std::string& path, const std::vector<model::RestParam>& params);
// A method named after its HTTP method, without defaults.
model::RestMethod newRestMethod(model::HttpMethod method);

// Appends a new request for `address` and `method` to `services` and returns it. References into
// `services` stay valid until it is changed again.
model::RestRequest& placeRestRequest(std::vector<model::RestService>& services, const requests::RestAddress& address,
                                     model::HttpMethod method);

}  // namespace velmora::imports
