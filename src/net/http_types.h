#pragma once
// The records of one HTTP exchange as the transport sees them: plain values, no library types.
#include "sys/text_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::net {

// Header pairs in sending (or receiving) order; a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Header names (and tokens such as content codings) are the same whatever their case.
inline bool sameHeaderName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}
inline bool hasHeader(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [name](const auto& header) { return sameHeaderName(header.first, name); });
}

// Credentials of one call; every field "" when absent. Only `kind` values the
// authentication schemes know have an effect.
struct HostAuth {
  std::string kind;
  std::string username;
  std::string password;
  std::string domain;
  std::string workstation;
  std::string token;
};

// One request as the caller hands it over (method already upper-cased and checked).
struct PreparedRequest {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<std::string> body;  // sent as its bytes; none: no body
  std::uint64_t timeoutMs = 0;      // 0: no time-out
};

// The final response of one send: status, raw header lines and the whole body
// (after transfer decompression).
struct RawResponse {
  int status = 0;
  Headers headers;  // names as received, values as received bytes
  std::string body;
};

// A failure of the transport, with the chain of its causes (outermost first).
struct TransportError {
  enum class Kind { invalidRequest, connect, timeout, other };
  Kind kind = Kind::other;
  std::string description;
  std::vector<std::string> causes;
};

// A user-facing failure text (German), as the commands report it; a local file the system or
// the file reader refused is the reader's error instead, for the caller to say in its language.
struct Failure {
  std::string text;
  std::optional<sys::FileError> file = std::nullopt;
};

}  // namespace velmora::net
