/*
 * Converts an exchange and its parts to ordered JSON and back. On the way out, the exchange's
 * converter nests those for the sent request and the response, and header lists go through one
 * shared helper. On the way in, each reader first checks that it was given an object, then pulls
 * members through small typed helpers which share one lookup, so an absent member and a null one
 * are treated alike. A value of the wrong type ends in a thrown exception, so no half-filled
 * record is returned.
 */
#include "core/requests/exchange_json.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::requests {
namespace {

// Being noreturn lets the value-returning helpers below end in a call to this without a return
// statement of their own.
[[noreturn]] void fail(std::string_view member, std::string_view expected) {
  throw std::invalid_argument("`" + std::string(member) + "`: expected " + std::string(expected));
}

// The member, or nullptr when absent or null.
const Json* find(const Json& object, std::string_view member) {
  auto it = object.find(member);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const Json& require(const Json& object, std::string_view member) {
  const Json* value = find(object, member);
  if (!value) fail(member, "a value");
  return *value;
}

std::string text(const Json& value, std::string_view member) {
  if (!value.is_string()) fail(member, "a text");
  return value.get<std::string>();
}

std::optional<std::string> optionalText(const Json& object, std::string_view member) {
  const Json* value = find(object, member);
  if (!value) return std::nullopt;
  return text(*value, member);
}

// Absent or null counts as 0, while a negative number or another type throws. A double loses its
// fraction, so 12.7 becomes 12. The upper bound stays below 2^64 (about 1.84e19), since converting
// a larger double to this type is undefined; NaN fails both comparisons and is rejected too.
std::uint64_t count(const Json& object, std::string_view member) {
  const Json* value = find(object, member);
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
  // The page's numbers may arrive as doubles.
  if (value->is_number_float() && value->get<double>() >= 0 && value->get<double>() < 1.8e19)
    return static_cast<std::uint64_t>(value->get<double>());
  fail(member, "a number of at least 0");
}

// An absent member gives an empty list, but a single item that is not a string rejects the whole
// list.
std::vector<std::string> texts(const Json& object, std::string_view member) {
  std::vector<std::string> list;
  const Json* value = find(object, member);
  if (!value) return list;
  if (!value->is_array()) fail(member, "a list of texts");
  for (const Json& item : *value) list.push_back(text(item, member));
  return list;
}

net::Headers pairsFromJson(const Json& object, std::string_view member) {
  net::Headers headers;
  const Json* value = find(object, member);
  if (!value) return headers;
  if (!value->is_array()) fail(member, "a list of [name, value] pairs");
  for (const Json& pair : *value) {
    // The array and size checks come first because indexing past the end of a const JSON array is
    // undefined. Order and repeated names survive, as the pairs are appended as they come.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
      fail(member, "a list of [name, value] pairs");
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

void requireObject(const Json& json, std::string_view what) {
  if (!json.is_object()) fail(what, "an object");
}

}  // namespace

Json headersToJson(const net::Headers& headers) {
  Json list = Json::array();
  for (const auto& [name, value] : headers) list.push_back(Json::array({name, value}));
  return list;
}

Json toJson(const SentRecord& sent) {
  Json out;
  out["method"] = sent.method;
  out["url"] = sent.url;
  out["headers"] = headersToJson(sent.headers);
  out["body"] = sent.body;
  if (sent.auth) out["auth"] = *sent.auth;
  return out;
}

Json toJson(const net::HttpResponse& response) {
  Json out;
  out["status"] = response.status;
  out["statusText"] = response.statusText;
  out["headers"] = headersToJson(response.headers);
  out["body"] = response.body;
  out["timeMs"] = response.timeMs;
  out["size"] = response.size;
  if (response.bodyBase64) out["bodyBase64"] = *response.bodyBase64;
  return out;
}

// Only `fault` is written as an explicit null when empty; `sent`, `response` and `error` are left
// out instead. The two lists are written even when empty. exchangeFromJson reads null and absent
// the same way, so both forms come back as an empty optional.
Json toJson(const Exchange& exchange) {
  Json out;
  if (exchange.fault) {
    Json fault;
    fault["code"] = exchange.fault->code;
    fault["message"] = exchange.fault->message;
    if (exchange.fault->detail) fault["detail"] = *exchange.fault->detail;
    out["fault"] = std::move(fault);
  } else {
    out["fault"] = nullptr;
  }
  out["unresolved"] = exchange.unresolved;
  out["expansionErrors"] = exchange.expansionErrors;
  if (exchange.sent) out["sent"] = toJson(*exchange.sent);
  if (exchange.response) out["response"] = toJson(*exchange.response);
  if (exchange.error) out["error"] = *exchange.error;
  return out;
}

// Only the method and the URL are required. A missing body becomes an empty string, whereas a
// missing `auth` stays unset, so that toJson leaves it out again.
SentRecord sentFromJson(const Json& json) {
  requireObject(json, "sent");
  SentRecord sent;
  sent.method = text(require(json, "method"), "method");
  sent.url = text(require(json, "url"), "url");
  sent.headers = pairsFromJson(json, "headers");
  sent.body = optionalText(json, "body").value_or("");
  sent.auth = optionalText(json, "auth");
  return sent;
}

net::HttpResponse responseFromJson(const Json& json) {
  requireObject(json, "response");
  net::HttpResponse response;
  const Json& status = require(json, "status");
  // A double such as 200.0 is refused here, unlike in count(), which accepts doubles for the time
  // and the size.
  if (!status.is_number_integer()) fail("status", "a whole number");
  response.status = status.get<int>();
  response.statusText = optionalText(json, "statusText").value_or("");
  response.headers = pairsFromJson(json, "headers");
  response.body = optionalText(json, "body").value_or("");
  response.timeMs = count(json, "timeMs");
  response.size = count(json, "size");
  response.bodyBase64 = optionalText(json, "bodyBase64");
  return response;
}

Exchange exchangeFromJson(const Json& json) {
  requireObject(json, "exchange");
  Exchange exchange;
  // Once a fault object is present, its code and message fall back to empty text, and only the
  // detail keeps the difference between missing and empty.
  if (const Json* fault = find(json, "fault")) {
    requireObject(*fault, "fault");
    exchange.fault = Fault{optionalText(*fault, "code").value_or(""), optionalText(*fault, "message").value_or(""),
                           optionalText(*fault, "detail")};
  }
  exchange.unresolved = texts(json, "unresolved");
  exchange.expansionErrors = texts(json, "expansionErrors");
  if (const Json* sent = find(json, "sent")) exchange.sent = sentFromJson(*sent);
  if (const Json* response = find(json, "response")) exchange.response = responseFromJson(*response);
  exchange.error = optionalText(json, "error");
  return exchange;
}

}  // namespace velmora::requests
