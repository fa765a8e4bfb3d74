#include "core/requests/rest.h"

#include "core/requests/auth.h"
#include "core/text/js.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace velmora::requests {
namespace {

using detail::equalsIgnoringCase;
using detail::trimmed;

// Used both when collecting texts and when building the URL, so a skipped parameter is neither
// expanded nor sent and its placeholders cannot show up as unresolved.
bool active(const model::RestParam& param) { return !param.disabled && !text::jsTrim(param.name).empty(); }

// Takes an unsigned char because isalnum is undefined for negative values, which bytes from 0x80
// up would be as a signed char.
bool unreserved(unsigned char c) {
  return std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isHttpUrl(std::string_view url) {
  return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

// "+" as a blank, then %XX; the text unchanged when an escape is malformed or the bytes are no UTF-8.
std::string decodeQueryPart(std::string_view part) {
  std::string plus(part);
  std::replace(plus.begin(), plus.end(), '+', ' ');
  // A failed decoding falls back to `part` and not to `plus`, so "a+b%2" keeps its plus sign as
  // well.
  return text::decodeUriComponent(plus).value_or(std::string(part));
}

// The non-empty pieces of a query, split at "&", name and value decoded.
std::vector<model::RestParam> queryParams(std::string_view query) {
  std::vector<model::RestParam> params;
  std::size_t begin = 0;
  while (begin <= query.size()) {
    const std::size_t end = std::min(query.find('&', begin), query.size());
    const std::string_view piece = query.substr(begin, end - begin);
    if (!piece.empty()) {
      const std::size_t equals = piece.find('=');
      const std::string_view name = piece.substr(0, equals);
      const std::string_view value = equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1);
      params.push_back({decodeQueryPart(name), decodeQueryPart(value), model::ParamStyle::query, false});
    }
    begin = end + 1;
  }
  return params;
}

}  // namespace

bool sendsBody(std::string_view method, std::string_view body) {
  // The names are compared exactly, so the method has to arrive in upper case to count as one with
  // a body.
  if (method == "POST" || method == "PUT" || method == "PATCH") return true;
  return method == "DELETE" && !trimmed(body).empty();
}

std::string percentEncode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without this cast a byte such as 0xC3 could be negative and index before the start of
    // `digits`. The two UTF-8 bytes of "ü", C3 BC, become "%C3%BC".
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

RestUrl buildRestUrl(std::string_view endpoint, std::string_view path, const std::vector<model::RestParam>& params) {
  using model::ParamStyle;
  std::string fullPath(path);
  // Braces in a value are encoded as %7B and %7D, so a later parameter cannot match inside the
  // value of an earlier one. The rest of the path is taken as written, without encoding.
  for (const auto& param : params)
    if (active(param) && param.style == ParamStyle::templated)
      replaceAll(fullPath, "{" + param.name + "}", percentEncode(param.value));
  // Matrix parameters follow the whole path in list order: "/items" with color=red becomes
  // "/items;color=red".
  for (const auto& param : params)
    if (active(param) && param.style == ParamStyle::matrix)
      fullPath += ";" + percentEncode(param.name) + "=" + percentEncode(param.value);

  std::string url = trimmed(endpoint);
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (!fullPath.empty()) url += (fullPath.front() == '/' ? "" : "/") + fullPath;

  std::string query;
  for (const auto& param : params) {
    if (!active(param) || param.style != ParamStyle::query) continue;
    if (!query.empty()) query += '&';
    query += percentEncode(param.name) + "=" + percentEncode(param.value);
  }
  // Endpoint or path may already bring a query of their own: "/find?x=1" with y=2 continues as
  // "/find?x=1&y=2".
  if (!query.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + query;

  RestUrl result{std::move(url), {}};
  // Header values stay unencoded, since percent-encoding belongs to the URL.
  for (const auto& param : params)
    if (active(param) && param.style == ParamStyle::header) result.headers.emplace_back(param.name, param.value);
  return result;
}

std::vector<std::string> pathParameterNames(std::string_view path) {
  std::vector<std::string> names;
  // The search resumes one character after the last open brace, so "{a{b}" gives up on the first
  // brace and still finds "b". Repeated names are returned repeatedly.
  for (std::size_t open = path.find('{'); open != std::string_view::npos; open = path.find('{', open + 1)) {
    const std::size_t close = path.find_first_of("{}", open + 1);
    if (close == std::string_view::npos) break;
    // The second condition drops an empty pair "{}".
    if (path[close] == '}' && close > open + 1) names.emplace_back(path.substr(open + 1, close - open - 1));
  }
  return names;
}

std::optional<RestAddress> parseRestAddress(std::string_view address, AddressForm form) {
  const std::string text = trimmed(address);
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const std::string_view scheme = std::string_view(text).substr(0, schemeEnd);
  if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) return std::nullopt;
  const std::size_t hostStart = schemeEnd + 3;
  const std::size_t hostEnd = std::min(text.find_first_of("/?#", hostStart), text.size());
  if (hostEnd == hostStart) return std::nullopt;
  const std::size_t fragment = std::min(text.find('#', hostEnd), text.size());
  const std::size_t queryStart = std::min(text.find('?', hostEnd), fragment);

  RestAddress result;
  result.endpoint = text.substr(0, hostEnd);
  // The path as typed, trailing slashes included: servers tell /items from /items/.
  result.path = text.substr(hostEnd, queryStart - hostEnd);
  if (form == AddressForm::normalised)
    while (!result.path.empty() && result.path.back() == '/') result.path.pop_back();
  if (result.path == "/") result.path.clear();  // the same request line either way
  std::vector<model::RestParam> query;
  if (queryStart < fragment) {
    const std::string_view raw = std::string_view(text).substr(queryStart + 1, fragment - queryStart - 1);
    query = queryParams(raw);
    // A query that sending would not write back byte for byte (a+b, [], ",", a key without
    // "=", a trailing "&") stays in the path as typed.
    if (form == AddressForm::asTyped && !raw.empty() && buildRestUrl("", "", query).url != "?" + std::string(raw)) {
      result.path += "?" + std::string(raw);
      query.clear();
    }
  }
  for (auto& name : pathParameterNames(result.path)) {
    const bool known = std::any_of(result.params.begin(), result.params.end(),
                                   [&](const model::RestParam& p) { return p.name == name; });
    if (!known) result.params.push_back({std::move(name), "", model::ParamStyle::templated, false});
  }
  result.params.insert(result.params.end(), query.begin(), query.end());
  return result;
}

Prepared prepareRestRequest(std::string_view method, std::string_view path, const model::RestRequest& request,
                            const std::optional<model::AuthSettings>& auth,
                            const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps) {
  Prepared prepared;
  Exchange& exchange = prepared.exchange;
  try {
    const bool withBody = sendsBody(method, request.body);
    std::vector<std::string> texts{request.endpoint, std::string(path), withBody ? request.body : std::string()};
    std::vector<model::RestParam> params;
    for (const auto& param : request.params) {
      if (!active(param)) continue;
      params.push_back(param);
      texts.push_back(param.value);
    }
    std::vector<const model::HeaderEntry*> userHeaders;
    for (const auto& header : request.headers) {
      if (!header.enabled || text::jsTrim(header.name).empty()) continue;
      userHeaders.push_back(&header);
      texts.push_back(trimmed(header.name));
      texts.push_back(header.value);
    }
    const auto results = detail::expandBatch(deps, texts, snapshot);
    if (results.size() != texts.size()) throw std::runtime_error("expansion returned a wrong number of texts");
    detail::collect(exchange, results);
    std::optional<model::AuthSettings> expandedAuth;
    if (auth) expandedAuth = detail::expandAuth(deps, *auth, snapshot, exchange);

    std::size_t next = 3;
    for (auto& param : params) param.value = results[next++].text;
    RestUrl built = buildRestUrl(results[0].text, results[1].text, params);
    net::Headers headers = std::move(built.headers);
    for (std::size_t i = 0; i < userHeaders.size(); ++i, next += 2)
      headers.emplace_back(results[next].text, results[next + 1].text);
    const bool typed = std::any_of(headers.begin(), headers.end(),
                                   [](const auto& header) { return equalsIgnoringCase(header.first, "Content-Type"); });
    if (withBody && !request.mediaType.empty() && !typed) headers.insert(headers.begin(), {"Content-Type", request.mediaType});

    const std::string& body = results[2].text;
    exchange.sent = SentRecord{std::string(method), built.url, headers, body,
                               expandedAuth ? std::optional(describeAuth(*expandedAuth, deps.language)) : std::nullopt};
    if (trimmed(results[0].text).empty()) {
      exchange.error = text::message(deps.language, "soap.noEndpoint");
      return prepared;
    }
    if (!isHttpUrl(built.url)) {
      exchange.error = text::message(deps.language, "rest.badUrl", {{"url", built.url}});
      return prepared;
    }
    net::HttpRequest host{std::string(method), built.url, std::move(headers),
                          withBody ? std::optional(body) : std::nullopt, detail::timeoutOf(request.timeoutMs), {}};
    if (expandedAuth) detail::useAuth(prepared, host, *expandedAuth, deps);
    prepared.request = std::move(host);
  } catch (const std::exception& error) {
    exchange.error = error.what();
  }
  return prepared;
}

void sendRestRequest(std::string_view method, std::string_view path, const model::RestRequest& request,
                     const std::optional<model::AuthSettings>& auth, const execution::ExpansionSnapshot& snapshot,
                     const SendDependencies& deps, const SentObserver& observer, ExchangeDone done) {
  const std::optional<model::AuthSettings> settings = tokenSettings(auth, deps.projectAuth);
  // Without a token to fetch the request is prepared now, so nothing is copied for later.
  if (!settings) {
    sendPrepared(prepareRestRequest(method, path, request, auth, snapshot, deps), *deps.http, observer, std::move(done));
    return;
  }
  prepareWithToken(
      settings, snapshot, deps,
      [method = std::string(method), path = std::string(path), request, auth, deps](const execution::ExpansionSnapshot& values) {
        return prepareRestRequest(method, path, request, auth, values, deps);
      },
      sendingOn(*deps.http, observer, std::move(done)));
}

}  // namespace velmora::requests
