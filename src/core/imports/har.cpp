// HAR 1.2 recordings: a REST service per host, a request per entry; as a mock, an operation per
// recorded method and path answering with the recorded responses in order.
#include "core/imports/exchange_parts.h"

#include "base/utf8.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "core/text/js.h"
#include "net/base64.h"

#include <algorithm>
#include <cctype>

namespace velmora::imports {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Headers of one connection or hop, set again by whoever sends or answers (and the browser's
// compression, which the recorded body no longer has).
const std::set<std::string, std::less<>> hopHeaders{"connection", "keep-alive", "proxy-connection", "transfer-encoding",
                                                    "upgrade",    "te",         "trailer",          "host",
                                                    "content-length", "accept-encoding", "content-encoding"};
bool hopHeader(const std::string& name) { return name.starts_with(':') || hopHeaders.contains(lower(name)); }

std::vector<model::HeaderEntry> headersOf(const Json& list, std::string* contentType) {
  std::vector<model::HeaderEntry> headers;
  for (const Json& header : list) {
    const std::string name = member(header, "name");
    if (name.empty() || hopHeader(name)) continue;
    if (lower(name) == "content-type") {
      if (contentType && contentType->empty()) *contentType = member(header, "value");
      continue;
    }
    headers.push_back({name, member(header, "value"), true});
  }
  return headers;
}

std::string pathOnly(const std::string& path) { return path.substr(0, path.find('?')); }

}  // namespace

ExchangeImport convertHar(const Json& root, const ExchangeOptions& options, text::Language language) {
  const Json& log = child(root, "log");
  std::string name = member(child(log, "creator"), "name");
  if (name.empty()) name = "HAR";
  RestPlacer placer;
  model::MockService mock{model::newId(), name, 8088, "", false, {}};
  std::map<std::pair<std::string, model::HttpMethod>, std::size_t> operations;
  std::size_t entries = 0, refused = 0, binary = 0, described = 0;
  for (const Json& entry : child(log, "entries")) {
    const Json& request = child(entry, "request");
    auto method = model::httpMethodFromText(member(request, "method"));
    auto address = requests::parseRestAddress(member(request, "url"), requests::AddressForm::normalised);
    if (!method || !address) {
      ++refused;
      continue;
    }
    model::RestRequest made;
    made.endpoint = address->endpoint;
    made.params = address->params;
    made.description = std::string(text::jsTrim(member(entry, "comment")));
    if (made.description.empty()) made.description = std::string(text::jsTrim(member(request, "comment")));
    described += !made.description.empty();
    made.headers = headersOf(child(request, "headers"), &made.mediaType);
    const Json& post = child(request, "postData");
    if (post.is_object()) {
      if (made.mediaType.empty()) made.mediaType = member(post, "mimeType");
      made.body = member(post, "text");
      if (made.body.empty())
        for (const Json& param : child(post, "params"))
          made.body += (made.body.empty() ? "" : "&") + requests::percentEncode(member(param, "name")) + "=" +
                       requests::percentEncode(member(param, "value"));
    }
    const std::string path = pathOnly(address->path);
    const std::string host = address->endpoint.substr(address->endpoint.find("://") + 3);
    placer.place(host, name, *method, path, std::move(made));
    ++entries;
    if (!options.asMock) continue;

    const Json& response = child(entry, "response");
    model::MockResponse answer;
    answer.id = model::newId();
    answer.status = child(response, "status").is_number() ? child(response, "status").get<double>() : 200;
    if (answer.status < 100 || answer.status > 599) answer.status = 200;
    answer.headers = headersOf(child(response, "headers"), &answer.mediaType);
    const Json& content = child(response, "content");
    if (answer.mediaType.empty()) answer.mediaType = member(content, "mimeType");
    std::string body = member(content, "text");
    if (member(content, "encoding") == "base64") body = net::decodeBase64(body).value_or(std::string());
    // Project texts hold UTF-8 only: a binary body is left out and counted.
    if (!base::isValidUtf8(body)) {
      body.clear();
      ++binary;
    }
    answer.body = std::move(body);
    auto [slot, added] = operations.try_emplace({path, *method}, mock.operations.size());
    if (added) {
      model::MockOperation operation = model::newMockOperation(mock, std::string(model::toText(*method)) + " " + (path.empty() ? "/" : path),
                                                               model::MockKind::rest);
      operation.method = *method;
      operation.path = path;
      mock.operations.push_back(std::move(operation));
    }
    model::MockOperation& operation = mock.operations[slot->second];
    answer.name = "Response " + std::to_string(operation.responses.size() + 1);
    operation.responses.push_back(std::move(answer));
  }
  ExchangeImport result;
  result.name = name;
  auto plural = [&](std::string_view key, std::size_t n) { return text::plural(language, key, static_cast<std::int64_t>(n)); };
  result.part.restServices = placer.takeServices();
  result.imported.push_back(text::message(language, "har.requests", {{"a", plural("count.request", entries)},
                                                                     {"b", plural("count.restservice", result.part.restServices.size())}}));
  if (options.asMock && !mock.operations.empty()) {
    result.imported.push_back(text::message(language, "har.mock", {{"name", name}, {"a", plural("count.operation", mock.operations.size())}}));
    result.part.mockServices.push_back(std::move(mock));
  }
  if (described)
    result.imported.push_back(text::message(language, "exchange.descriptions", {{"a", plural("count.description", described)}}));
  if (refused) result.skipped.push_back(text::message(language, "har.refused", {{"a", plural("count.entry", refused)}}));
  if (binary) result.skipped.push_back(text::message(language, "har.binary", {{"a", plural("count.mockResponse", binary)}}));
  return result;
}

}  // namespace velmora::imports
