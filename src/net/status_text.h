#pragma once
// Standard HTTP reason phrases.
#include <string_view>

namespace velmora::net {

// "OK" for 200, "Not Found" for 404; "" for a code without a registered phrase.
std::string_view reasonPhrase(int status);

}  // namespace velmora::net
