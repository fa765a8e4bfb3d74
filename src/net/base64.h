#pragma once
// Standard base64 (RFC 4648 alphabet, with padding), through OpenSSL.
#include <string>
#include <string_view>

namespace velmora::net {

std::string base64(std::string_view bytes);

}  // namespace velmora::net
