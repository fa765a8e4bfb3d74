#pragma once
// Bytes from the network as UTF-8 text: invalid sequences become U+FFFD, one per maximal
// invalid subpart (the WHATWG decoder's rule), so the result is always valid UTF-8.
#include <string>
#include <string_view>

namespace velmora::net::mock {

std::string lossyUtf8(std::string_view bytes);

}  // namespace velmora::net::mock
