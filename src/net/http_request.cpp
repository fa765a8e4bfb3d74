#include "net/http_request.h"

#include "base/utf8.h"

#include "net/authentication.h"
#include "net/base64.h"
#include "net/decode_text.h"
#include "net/status_text.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>

namespace velmora::net {
namespace {

// In place: names arrive lower-case or capitalised, and only bytes that need it go through
// the C library (which maps beyond ASCII only in single-byte locales).
void lowerInPlace(std::string& text) {
  for (char& ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c + ('a' - 'A'));
    else if (c >= 0x80) ch = static_cast<char>(std::tolower(c));
  }
}

// Whether no name comes twice: the usual answer, which needs no regrouping. Quadratic, so
// only for the short lists most answers have.
bool distinctNames(const Headers& headers) {
  constexpr std::size_t shortList = 24;
  if (headers.size() > shortList) return false;
  for (std::size_t a = 1; a < headers.size(); ++a)
    for (std::size_t b = 0; b < a; ++b)
      if (headers[a].first == headers[b].first) return false;
  return true;
}

// Compares exactly, so it needs names already lower-cased by groupHeaders; with several
// Content-Type headers the first one counts.
std::optional<std::string> contentTypeLabel(const Headers& grouped) {
  auto it = std::find_if(grouped.begin(), grouped.end(), [](const auto& h) { return h.first == "content-type"; });
  return it == grouped.end() ? std::nullopt : charsetLabel(it->second);
}

}  // namespace

bool isHttpToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    // strchr also finds the terminating NUL of its string, so without the test for 0 a NUL byte
    // would pass as a token character.
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
  });
}

std::string upperCaseMethod(std::string_view method) {
  // ASCII maps one to one; full case mapping only where a byte needs it (once per send).
  if (std::all_of(method.begin(), method.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(method);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
  }
  // The root locale keeps the result independent of the system's language: under Turkish rules "i"
  // would not become "I".
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(method.data(), static_cast<int32_t>(method.size())))
      .toUpper(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

Headers groupHeaders(Headers raw) {
  Headers lowered = std::move(raw);
  for (auto& [name, value] : lowered) {
    lowerInPlace(name);
    if (base::asciiEnd(value, 0) != value.size()) value = base::utf8Lossy(value);
  }
  if (distinctNames(lowered)) return lowered;
  // Positions sorted by name (ties in arrival order) put each name's values together; the
  // group's first position is where the name first came. No map per response.
  std::vector<std::size_t> order(lowered.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto byName = [&lowered](std::size_t a, std::size_t b) {
    return std::tie(lowered[a].first, a) < std::tie(lowered[b].first, b);
  };
  std::sort(order.begin(), order.end(), byName);
  std::vector<std::size_t> first(lowered.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const bool sameName = k > 0 && lowered[order[k]].first == lowered[order[k - 1]].first;
    first[order[k]] = sameName ? first[order[k - 1]] : order[k];
  }
  std::sort(order.begin(), order.end(), [&first](std::size_t a, std::size_t b) { return std::tie(first[a], a) < std::tie(first[b], b); });
  Headers grouped;
  grouped.reserve(lowered.size());
  for (const std::size_t at : order) grouped.push_back(std::move(lowered[at]));
  return grouped;
}

HttpResponse buildResponse(RawResponse raw, std::chrono::milliseconds elapsed) {
  HttpResponse response;
  response.status = raw.status;
  response.statusText = std::string(reasonPhrase(raw.status));
  response.headers = groupHeaders(std::move(raw.headers));
  response.body = decodeText(raw.body, contentTypeLabel(response.headers));
  response.timeMs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed.count()));
  response.size = raw.body.size();
  if (!isPlainUtf8Text(raw.body))
    response.bodyBase64 = base64(std::string_view(raw.body).substr(0, bodyBase64Limit));
  return response;
}

void httpRequest(HttpClient& client, HttpRequest request, std::function<void(HttpOutcome)> done) {
  std::string method = upperCaseMethod(request.method);
  // Checked after upper-casing, so "straße" passes as "STRASSE", while a space or an empty method
  // fails before anything is sent.
  if (!isHttpToken(method)) {
    done(Failure{"Ungültige HTTP-Methode: " + method});
    return;
  }
  // Taken before the exchange starts, so the reported time covers all of its legs.
  auto start = std::chrono::steady_clock::now();
  PreparedRequest prepared{std::move(method), std::move(request.url), std::move(request.headers),
                           std::move(request.body), request.timeoutMs};
  AuthExchange exchange = authExchangeFor(request.auth.kind);
  exchange(client, std::move(prepared), request.auth, [start, done = std::move(done)](ExchangeResult result) {
    if (auto* failure = std::get_if<Failure>(&result)) {
      done(std::move(*failure));
      return;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    done(buildResponse(std::move(std::get<RawResponse>(result)), elapsed));
  });
}

}  // namespace velmora::net
