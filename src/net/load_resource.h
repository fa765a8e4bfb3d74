#pragma once
// load_resource: a document by file or http(s) address, as text.
#include "net/http_client.h"
#include "net/http_types.h"

#include <functional>
#include <string>
#include <variant>

namespace velmora::net {

using LoadOutcome = std::variant<std::string, Failure>;

// The 60-second bound of a download.
inline constexpr std::uint64_t loadResourceTimeoutMs = 60'000;

// A file address is read on the calling thread (callers run it on the blocking pool) and
// answered before returning; other addresses are fetched with GET over `client` and
// answered on the client's thread.
void loadResource(HttpClient& client, const std::string& url, std::function<void(LoadOutcome)> done);

}  // namespace velmora::net
