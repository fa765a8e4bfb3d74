#pragma once
// The loader of an import: load_resource's rules, or, with credentials and an http(s) address,
// a GET with those credentials where a status of 400 or above is a failure (import.httpError).
#include "core/definitions/wsdl.h"
#include "net/http_types.h"

#include <optional>

namespace velmora::net {
class HttpClient;
}

namespace velmora::imports {

// An import with credentials waits this long for each document.
inline constexpr std::uint64_t authenticatedLoadTimeoutMs = 120'000;

// Safe to call from several threads at once; `client` must outlive the loader.
definitions::Loader hostLoader(net::HttpClient& client, std::optional<net::HostAuth> auth, text::Language language);

}  // namespace velmora::imports
