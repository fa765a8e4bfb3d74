#pragma once
// Choosing the response of a matched mock operation (sequence, random, rules, expression,
// script) and building the reply from it. Plain functions; the caller owns counters, the
// script sandbox and the expansion worker and passes them in.
#include "core/execution/expansion.h"
#include "core/execution/script_sandbox.h"
#include "core/model/records.h"
#include "core/mocks/matching.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::paths {
class JsonPaths;
}

namespace velmora::mocks {

// The request as dispatch sees it (what a script's `request` holds).
using RequestView = execution::MockRequestView;

// What dispatch needs from its owner.
struct DispatchTools {
  // The sequence position of an operation: returns the old counter and advances it in one step.
  std::function<std::uint64_t(const std::string& operationId)> nextInSequence;
  // A uniformly random index below `count` (count > 0).
  std::function<std::size_t(std::size_t count)> randomIndex;
  std::function<execution::ScriptOutcome(const execution::ScriptRequest&)> runScript;
  const paths::JsonPaths* jsonPaths = nullptr;
  text::Language language = text::Language::en;
};

struct Choice {
  const model::MockResponse* response = nullptr;
  std::string reason;
  std::vector<execution::LogLine> logs;
  execution::ValueMap context;  // path parameters and what a script set on `context`
  std::optional<std::string> error;
};

// The response of `operation` for `request`; never throws.
Choice chooseResponse(const model::MockOperation& operation, const RequestView& request,
                      const execution::ValueMap& pathParameters, const execution::ExpansionSnapshot& snapshot,
                      const DispatchTools& tools);

// The value a body expression (JSONPath when it begins with "$", else XPath) gives on the
// request body; nothing when there is no match. Throws paths::PathError with the message.
std::optional<std::string> bodyValue(std::string_view body, std::string_view expression,
                                     const paths::JsonPaths& jsonPaths, text::Language language);

// Whether a rule holds for the request. Throws paths::PathError for a body expression that fails.
bool ruleHolds(const model::MockRule& rule, const RequestView& request, const paths::JsonPaths& jsonPaths,
               text::Language language);

struct Reply {
  std::uint16_t status = 500;
  std::vector<Header> headers;
  std::string body;
  double delayMs = 0;
};

// The texts of a response that expansion works on: the body, then the enabled headers' values.
std::vector<std::string> replyTexts(const model::MockResponse& response);

// Builds the reply from a response and its expanded texts (as `replyTexts` listed them).
Reply buildReply(const model::MockResponse& response, const std::vector<std::string>& expanded);

// The reply for a request nothing answers: a SOAP fault (1.1 or 1.2 by Content-Type) when the
// body is a SOAP envelope with a body element, else 404 plain text.
Reply noMatchReply(const std::string& message, bool soapEnvelope, const std::vector<Header>& requestHeaders);

// The SOAP fault (wsse:FailedAuthentication) for a request whose WS-Security check failed.
Reply securityFaultReply(const std::string& message, const std::vector<Header>& requestHeaders);

// A 500 plain-text reply carrying a failure text.
Reply failureReply(const std::string& message);

}  // namespace velmora::mocks
