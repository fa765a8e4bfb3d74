#pragma once
// Which mock operation answers a request: the path relative to the service, SOAP operations
// by SOAPAction or by the first body element, REST operations by method and path pattern.
// Plain functions over the records; no state.
#include "core/execution/expansion.h"
#include "core/model/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::mocks {

using Header = std::pair<std::string, std::string>;

// The request path below the service path ("/" for the service path itself); nothing when the
// request lies outside it. An empty service path takes every request path as it is.
std::optional<std::string> relativePath(std::string_view servicePath, std::string_view requestPath);

// The SOAP action of a request: the first SOAPAction header (any case) without its quotes, else
// the `action` parameter of Content-Type; nothing when neither is there.
std::optional<std::string> soapActionOf(const std::vector<Header>& headers);

// The local name of the first element in the Body of an Envelope root; nothing for any other body.
std::optional<std::string> bodyElementOf(std::string_view body);

// The captured path parameters when `pattern` ({name} one segment, * anything) matches the
// whole relative path; nothing otherwise.
std::optional<execution::ValueMap> matchPathPattern(std::string_view pattern, std::string_view relative);

// `+` as a blank, then percent-decoding; a value that does not decode stays unchanged.
std::string decodeComponent(std::string_view text);

// The query string as name → value, decoded, a later duplicate overwriting an earlier one.
execution::ValueMap parseQuery(std::string_view query);

// What the matcher needs to know of a request.
struct RequestFacts {
  std::string method;
  std::string relative;
  std::vector<Header> headers;
  std::optional<std::string> bodyElement;  // computed once by the caller
};

struct OperationMatch {
  const model::MockOperation* operation = nullptr;
  execution::ValueMap pathParameters;
};

// The first operation that answers, in the order SOAP (POST only) then REST.
std::optional<OperationMatch> matchOperation(const model::MockService& service, const RequestFacts& request);

// `value` against a rule pattern: "*" stands for any text, the rest is literal; whole text.
bool wildcardMatches(std::string_view pattern, std::string_view value);

}  // namespace velmora::mocks
