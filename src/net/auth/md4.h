#pragma once
// MD4 (RFC 1320), needed only for the NT hash of NTLM. OpenSSL 3 keeps it in the legacy
// provider, which may be missing, so it is written here.
#include <array>
#include <cstdint>
#include <string_view>

namespace velmora::net::auth {

std::array<std::uint8_t, 16> md4(std::string_view bytes);

}  // namespace velmora::net::auth
