#pragma once
// Standard base64 (RFC 4648 alphabet): written with padding, through OpenSSL; read leniently.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

std::string base64(std::string_view bytes);

// The bytes of `text` (padding optional, white space ignored); nothing for other text.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace velmora::net
