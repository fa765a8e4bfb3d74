#pragma once
// The seam between sending and authenticating: http_request picks the exchange for the
// call's credentials and hands it the prepared request; the exchange sends once (Basic,
// Bearer, none) or runs a handshake of several sends, and reports the final response.
#include "net/http_client.h"
#include "net/http_types.h"

#include <functional>
#include <string_view>
#include <variant>

namespace velmora::net {

// The final response of a call, or its failure text (transport failures already classified).
using ExchangeResult = std::variant<RawResponse, Failure>;
using ExchangeDone = std::function<void(ExchangeResult)>;

// Runs one call's sends on `shared` (or on a client of its own) and calls `done` once.
using AuthExchange = void (*)(HttpClient& shared, PreparedRequest request, const HostAuth& auth, ExchangeDone done);

// The exchange for `kind` (compared exactly); unknown kinds, "" and "none" send without credentials.
AuthExchange authExchangeFor(std::string_view kind);

// Sends `request` once with `authorization` (if any); transport failures become their text.
void sendAndClassify(HttpClient& client, PreparedRequest request, std::optional<std::string> authorization,
                     ExchangeDone done);

}  // namespace velmora::net
