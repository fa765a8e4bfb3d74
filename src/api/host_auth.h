#pragma once
// Decoding of a `HostAuth` record, shared by every command that takes credentials.
#include "api/arguments.h"
#include "net/http_types.h"

#include <optional>

namespace velmora::api {

// `record` (absent or null: no credentials) as a HostAuth; every field a text, "" when absent.
// A malformed record fails as argument `argument` with the decoding message.
net::HostAuth decodeHostAuth(const Arguments& args, const char* argument, const Json* record);

// The argument `argument` as credentials; nothing when it is absent or null.
std::optional<net::HostAuth> optionalHostAuth(const Arguments& args, const char* argument);

}  // namespace velmora::api
