#pragma once
// The exchange record as the page's JSON: {fault, unresolved, expansionErrors, sent?, response?,
// error?}; `response` is the http_request response record. Only the forward declaration of the
// JSON type here.
#include "core/requests/exchange.h"

#include <nlohmann/json_fwd.hpp>

namespace velmora::requests {

using Json = nlohmann::ordered_json;

Json toJson(const Exchange& exchange);
Json toJson(const SentRecord& sent);
Json toJson(const net::HttpResponse& response);
// Headers as a list of [name, value] pairs, in order.
Json headersToJson(const net::Headers& headers);

// Strict about the members they read (a wrong type or a missing required member throws
// std::invalid_argument naming the member); members they do not know, such as the page's
// `running`, are ignored.
Exchange exchangeFromJson(const Json& json);
SentRecord sentFromJson(const Json& json);
net::HttpResponse responseFromJson(const Json& json);

}  // namespace velmora::requests
