#pragma once
// The application's identity: build-time values shared by the host, the HTTP client and the cli.
#include <string_view>

namespace velmora::app {

inline constexpr std::string_view productName = "Velmora";
inline constexpr std::string_view version = "1.1.0";
// Reverse-domain identifier; its last label names the per-user data directory.
inline constexpr std::string_view identifier = "dev.velmora.velmora";

// The only pages the shell may open in the browser: the product site and the maker's site.
inline constexpr std::string_view openerScope[] = {"https://velmora.dev/", "https://www.velmora.dev/"};

}  // namespace velmora::app
