#include "core/mocks/dispatch.h"

#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"
#include "core/text/js.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace velmora::mocks {
namespace {

using execution::LogLine;
using model::MockDispatch;
using model::MockOperation;
using model::MockResponse;

// The first response with the name wins. An empty name finds nothing, even if a response is
// unnamed. The pointer refers into operation.responses, so the operation must outlive the Choice
// and its list must stay unchanged.
const MockResponse* responseNamed(const MockOperation& operation, std::string_view name) {
  if (name.empty()) return nullptr;
  for (const auto& response : operation.responses)
    if (response.name == name) return &response;
  return nullptr;
}

const MockResponse* defaultResponse(const MockOperation& operation) {
  // An unset or unknown default name falls back to the first response; null remains only when the
  // operation has none.
  if (const MockResponse* named = responseNamed(operation, operation.defaultResponse)) return named;
  return operation.responses.empty() ? nullptr : &operation.responses.front();
}

std::string quoted(text::Language language, std::string_view key, std::string_view placeholder, std::string value) {
  return text::message(language, key, {{std::string(placeholder), std::move(value)}});
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The cast matters because tolower is undefined for negative char values, which bytes above 127
  // can be.
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string theRequest(text::Language language) { return text::message(language, "dispatch.theRequest"); }

void chooseSequence(const MockOperation& operation, const DispatchTools& tools, Choice& choice) {
  const std::uint64_t k = tools.nextInSequence(operation.id);
  const std::size_t count = operation.responses.size();
  if (count > 0) choice.response = &operation.responses[k % count];
  // With 3 responses and k = 4, index 1 is chosen and reported as 2. The max avoids a division by
  // zero when there are no responses.
  choice.reason = text::message(tools.language, "dispatch.sequence",
                                {{"n", std::to_string(k % std::max<std::size_t>(1, count) + 1)}});
}

void chooseRandom(const MockOperation& operation, const DispatchTools& tools, Choice& choice) {
  // The index is used unchecked, so randomIndex must return a value below the size it is given.
  if (!operation.responses.empty()) choice.response = &operation.responses[tools.randomIndex(operation.responses.size())];
  choice.reason = text::message(tools.language, "dispatch.random");
}

void chooseByRules(const MockOperation& operation, const RequestView& request, const DispatchTools& tools,
                   Choice& choice) {
  for (const auto& rule : operation.rules) {
    const std::string reason = quoted(tools.language, "dispatch.rule", "name", rule.name);
    try {
      // A rule whose path fails is logged as a warning and passed over, so the rules after it
      // still get their turn.
      if (!ruleHolds(rule, request, *tools.jsonPaths, tools.language)) continue;
    } catch (const paths::PathError& error) {
      choice.logs.push_back({"warn", reason + ": " + error.what()});
      continue;
    }
    // The first rule that holds ends the search even if its response name is unknown;
    // chooseResponse then uses the default and wraps this reason as a fallback.
    choice.response = responseNamed(operation, rule.response);
    choice.reason = reason;
    return;
  }
}

void chooseByExpression(const MockOperation& operation, const RequestView& request, const DispatchTools& tools,
                        Choice& choice) {
  try {
    // A missing value becomes empty text, which names no response, so the default follows with a
    // fallback reason. A path error leaves the reason empty and only adds a warning.
    std::string value = bodyValue(request.body, operation.expression, *tools.jsonPaths, tools.language).value_or("");
    choice.response = responseNamed(operation, value);
    choice.reason = quoted(tools.language, "dispatch.expression", "value", value);
  } catch (const paths::PathError& error) {
    choice.logs.push_back({"warn", error.what()});
  }
}

void chooseByScript(const MockOperation& operation, const RequestView& request,
                    const execution::ExpansionSnapshot& snapshot, const DispatchTools& tools, Choice& choice) {
  execution::ScriptRequest script;
  script.kind = "mock";
  script.code = operation.script;
  script.snapshot = snapshot;
  script.request = request;
  execution::ScriptOutcome outcome = tools.runScript(script);
  // Logs and context are taken over before the error check, so a failing script still delivers
  // them. Its values replace path parameters of the same name, which chooseResponse put in first.
  choice.logs.insert(choice.logs.end(), outcome.logs.begin(), outcome.logs.end());
  for (auto& [name, value] : outcome.context) choice.context.insert_or_assign(name, value);
  if (outcome.error) {
    // Setting the error keeps chooseResponse from substituting the default response; an empty
    // result below does not.
    choice.error = text::message(tools.language, "dispatch.scriptError", {{"error", *outcome.error}});
    return;
  }
  if (!outcome.result) {
    choice.reason = text::message(tools.language, "dispatch.scriptEmpty");
    return;
  }
  choice.response = responseNamed(operation, *outcome.result);
  choice.reason = quoted(tools.language, "dispatch.script", "value", *outcome.result);
}

void writeEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

}  // namespace

// Decides by the expression whether the body is read as JSON or by XPath, and uses the first match
// only. A PathError is not caught here; chooseByRules and chooseByExpression handle it.
std::optional<std::string> bodyValue(std::string_view body, std::string_view expression,
                                     const paths::JsonPaths& jsonPaths, text::Language language) {
  const std::string what = theRequest(language);
  if (paths::isJsonPath(expression)) {
    const paths::Json root = paths::parseJsonText(body, language, what);
    std::vector<paths::JsonMatch> matches = jsonPaths.matches(root, text::jsTrim(expression), language);
    if (matches.empty()) return std::nullopt;
    const paths::JsonMatch& first = matches.front();
    return paths::jsonValueText(first.computed ? *first.computed : *first.value);
  }
  paths::XPathOnText result = paths::xpathOnText(body, expression, language, what);
  return paths::xpathFirstText(result.value);
}

bool ruleHolds(const model::MockRule& rule, const RequestView& request, const paths::JsonPaths& jsonPaths,
               text::Language language) {
  std::optional<std::string> value;
  switch (rule.source) {
    case model::RuleSource::body: value = bodyValue(request.body, rule.expression, jsonPaths, language); break;
    case model::RuleSource::query:
      if (auto found = request.query.find(rule.expression); found != request.query.end()) value = found->second;
      break;
    case model::RuleSource::header:
      for (const auto& [name, headerValue] : request.headers)
        if (equalsIgnoringCase(name, rule.expression)) {
          // The first header with the name decides, whatever later ones hold.
          value = headerValue;
          break;
        }
      break;
    case model::RuleSource::path: value = request.path; break;
  }
  // A missing value fails the rule even without a pattern. An empty rule.value therefore tests
  // presence: a header that is there but blank passes, an absent one does not.
  if (!value) return false;
  return rule.value.empty() || wildcardMatches(rule.value, text::jsTrim(*value));
}

Choice chooseResponse(const MockOperation& operation, const RequestView& request,
                      const execution::ValueMap& pathParameters, const execution::ExpansionSnapshot& snapshot,
                      const DispatchTools& tools) {
  Choice choice;
  choice.context = pathParameters;
  switch (operation.dispatch) {
    case MockDispatch::sequence: chooseSequence(operation, tools, choice); break;
    case MockDispatch::random: chooseRandom(operation, tools, choice); break;
    case MockDispatch::rules: chooseByRules(operation, request, tools, choice); break;
    case MockDispatch::expression: chooseByExpression(operation, request, tools, choice); break;
    case MockDispatch::script: chooseByScript(operation, request, snapshot, tools, choice); break;
  }
  if (choice.response || choice.error) return choice;
  choice.response = defaultResponse(operation);
  choice.reason = choice.reason.empty()
                      ? text::message(tools.language, "dispatch.default")
                      : text::message(tools.language, "dispatch.fallback", {{"reason", choice.reason}});
  return choice;
}

// The body is at index 0, followed by the values of enabled headers with a nonblank name.
// buildReply must skip by the same test: with A on, B off and C on, the list is body, A, C, and C
// is read at index 2.
std::vector<std::string> replyTexts(const MockResponse& response) {
  std::vector<std::string> texts{response.body};
  for (const auto& header : response.headers)
    if (header.enabled && !text::jsTrim(header.name).empty()) texts.push_back(header.value);
  return texts;
}

Reply buildReply(const MockResponse& response, const std::vector<std::string>& expanded) {
  Reply reply;
  const double status = response.status;
  // Converting a double outside the target range is undefined, so the range is checked first.
  // 404.7 becomes 404; NaN, -1 and 70000 become 0.
  reply.status = std::isfinite(status) && status >= 0 && status <= 65535 ? static_cast<std::uint16_t>(status) : 0;
  reply.body = expanded.empty() ? response.body : expanded.front();
  std::size_t next = 1;
  bool hasContentType = false;
  for (const auto& header : response.headers) {
    const std::string name(text::jsTrim(header.name));
    if (!header.enabled || name.empty()) continue;
    hasContentType = hasContentType || equalsIgnoringCase(name, "content-type");
    // If the expanded list is too short, the header keeps its unexpanded value.
    reply.headers.emplace_back(name, next < expanded.size() ? expanded[next] : header.value);
    ++next;
  }
  // An enabled Content-Type header, in any letter case, takes precedence over the media type, so
  // the reply does not get a second one from here.
  if (!response.mediaType.empty() && !hasContentType)
    reply.headers.insert(reply.headers.begin(), Header{"Content-Type", response.mediaType});
  reply.delayMs = std::isfinite(response.delayMs) && response.delayMs > 0 ? response.delayMs : 0;
  return reply;
}

namespace {

bool asksForSoap12(const std::vector<Header>& requestHeaders) {
  for (const auto& [name, value] : requestHeaders)
    if (equalsIgnoringCase(name, "content-type")) return value.find("application/soap+xml") != std::string::npos;
  return false;
}

}  // namespace

Reply securityFaultReply(const std::string& message, const std::vector<Header>& requestHeaders) {
  const std::string wsse = "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\"";
  std::string body;
  if (asksForSoap12(requestHeaders)) {
    body = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" " + wsse +
           "><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Sender</soap:Value><soap:Subcode>"
           "<soap:Value>wsse:FailedAuthentication</soap:Value></soap:Subcode></soap:Code><soap:Reason><soap:Text xml:lang=\"en\">";
    writeEscaped(body, message);
    body += "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
    return {500, {{"Content-Type", "application/soap+xml;charset=UTF-8"}}, std::move(body), 0};
  }
  body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" " + wsse +
         "><soapenv:Body><soapenv:Fault><faultcode>wsse:FailedAuthentication</faultcode><faultstring>";
  writeEscaped(body, message);
  body += "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
  return {500, {{"Content-Type", "text/xml;charset=UTF-8"}}, std::move(body), 0};
}

Reply noMatchReply(const std::string& message, bool soapEnvelope, const std::vector<Header>& requestHeaders) {
  if (!soapEnvelope) return {404, {{"Content-Type", "text/plain;charset=UTF-8"}}, message, 0};
  const bool soap12 = asksForSoap12(requestHeaders);
  std::string body;
  if (soap12) {
    body = "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault>"
           "<soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"de\">";
    writeEscaped(body, message);
    body += "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
    return {500, {{"Content-Type", "application/soap+xml;charset=UTF-8"}}, std::move(body), 0};
  }
  body = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
         "<faultcode>soapenv:Server</faultcode><faultstring>";
  writeEscaped(body, message);
  body += "</faultstring></soapenv:Fault></soapenv:Body></soapenv:Envelope>";
  return {500, {{"Content-Type", "text/xml;charset=UTF-8"}}, std::move(body), 0};
}

Reply failureReply(const std::string& message) { return {500, {{"Content-Type", "text/plain;charset=UTF-8"}}, message, 0}; }

}  // namespace velmora::mocks
