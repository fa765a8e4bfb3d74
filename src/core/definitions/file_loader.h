#pragma once
// A loader for file addresses only: reads file:// URLs from the local disk.
#include "core/definitions/wsdl.h"

namespace velmora::definitions {

// Files larger than this are refused before reading.
inline constexpr std::uintmax_t maxDocumentBytes = 64u << 20;

// The path a file URL names (percent-decoded); nothing for other addresses.
std::optional<std::string> filePathOf(const std::string& url);
// Fails (German texts, like the host's) for other schemes, missing and oversized files.
LoadResult loadFile(const std::string& url);

}  // namespace velmora::definitions
