#pragma once
// Base64 (RFC 4648): the standard alphabet written with padding, through OpenSSL; the url alphabet
// (section 5) written without padding. Both read leniently.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::net {

std::string base64(std::string_view bytes);

// The bytes of `text` (padding optional, white space ignored); nothing for other text.
std::optional<std::string> decodeBase64(std::string_view text);

std::string base64Url(std::string_view bytes);
// As decodeBase64, reading '-' and '_' as well as '+' and '/'.
std::optional<std::string> decodeBase64Url(std::string_view text);

}  // namespace velmora::net
