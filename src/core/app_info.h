#pragma once
// The application's identity: build-time values shared by the host, the HTTP client and the cli.
#include <string_view>

namespace velmora::app {

inline constexpr std::string_view productName = "Velmora";
inline constexpr std::string_view version = "1.1.0";
// Reverse-domain identifier; its last label names the per-user data directory.
inline constexpr std::string_view identifier = "dev.velmora.velmora";

}  // namespace velmora::app
