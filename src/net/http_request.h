#pragma once
// http_request: one call with optional credentials, answered with the whole response
// record or a failure text.
#include "net/http_client.h"
#include "net/http_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace velmora::net {

// The request record of the page (method in any case).
struct HttpRequest {
  std::string method;
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  std::uint64_t timeoutMs = 0;
  HostAuth auth;
};

// The response record: lower-case header names grouped by first occurrence, the body as text.
struct HttpResponse {
  int status = 0;
  std::string statusText;
  Headers headers;
  std::string body;
  std::uint64_t timeMs = 0;
  std::uint64_t size = 0;
  std::optional<std::string> bodyBase64;  // only for bodies that are not plain UTF-8 text
};

using HttpOutcome = std::variant<HttpResponse, Failure>;

// Bodies that are not text get at most this many bytes in `bodyBase64`.
inline constexpr std::size_t bodyBase64Limit = 2'097'152;

// Checks the method (failing at once with "Ungültige HTTP-Methode: …"), then sends with the
// exchange of `request.auth.kind`; `done` runs once, usually on the client's thread.
void httpRequest(HttpClient& client, HttpRequest request, std::function<void(HttpOutcome)> done);

// The method upper-cased with full Unicode case mapping ("straße" → "STRASSE").
std::string upperCaseMethod(std::string_view method);
// An HTTP token (method or header name): visible ASCII without separators, not empty.
bool isHttpToken(std::string_view text);

// The response record of a final raw response that took `elapsed`.
HttpResponse buildResponse(RawResponse raw, std::chrono::milliseconds elapsed);

// Header values decoded as UTF-8 (lossy), names lower-cased, all values of one name together.
Headers groupHeaders(Headers raw);

}  // namespace velmora::net
