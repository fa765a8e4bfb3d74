#pragma once
// A plain HTTP client for tests: one request through libcurl's easy interface, no proxy, no
// retries, so a test sees exactly what a server answered.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::test_support {

struct CurlAnswer {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // of the last head; names in lower case
  std::vector<std::string> headerLines;                      // the same lines as received, with CRLF
  std::string contentType;
  std::string body;
  std::string error;  // libcurl's failure, "" on success

  std::string header(const std::string& name) const;  // first value of a lower-case name, or ""
};

// `headers` as "Name: value" lines; a body is sent as it is (an empty one too).
CurlAnswer curlRequest(const std::string& method, const std::string& url, const std::vector<std::string>& headers = {},
                       const std::optional<std::string>& body = {},
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace velmora::test_support
