#pragma once
// Decoding of a `HostAuth` record, shared by every command that takes credentials.
#include "api/arguments.h"
#include "net/http_types.h"

namespace velmora::api {

// `record` (absent or null: no credentials) as a HostAuth; every field a text, "" when absent.
// A malformed record fails as argument `argument` with the decoding message.
net::HostAuth decodeHostAuth(const Arguments& args, const char* argument, const Json* record);

}  // namespace velmora::api
