#include "core/testing/assertions.h"

#include "core/definitions/wsdl.h"
#include "core/model/enums.h"
#include "core/model/record_tree.h"
#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"
#include "core/requests/wss.h"
#include "core/text/js.h"
#include "core/text/regex.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::testing {
namespace {

using model::Assertion;
using model::AssertionType;
using requests::Exchange;
using text::Language;

// What one check yields before the name and type are attached.
struct Verdict {
  AssertionStatus status;
  std::string message;
};

Verdict pass(std::string message) { return {AssertionStatus::passed, std::move(message)}; }
Verdict fail(std::string message) { return {AssertionStatus::failed, std::move(message)}; }

// Everything one check needs.
struct Input {
  // References only, so an Input must not outlive the evaluateAssertion call that made it.
  const Assertion& assertion;
  const Exchange& exchange;
  const std::optional<std::vector<std::string>>& schemaErrors;
  const paths::JsonPaths& jsonPaths;
  Language language;

  // Requires a response; evaluate makes sure of one before any check runs.
  const std::string& body() const { return exchange.response->body; }
  std::string message(std::string_view key, const text::Arguments& args = {}) const {
    return text::message(language, key, args);
  }
};

std::string lowerCase(std::string_view text) {
  std::string out;
  // ICU folds beyond ASCII, so "Ä" becomes "ä", and the root locale keeps the result independent
  // of the machine's language, which matters for the Turkish i.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// Line breaks as LF, white space at both ends removed.
std::string normalised(std::string_view text) {
  return std::string(text::jsTrim(model::normaliseLineBreaks(text)));
}

// The pieces of `expected` between "*" in order; the whole actual text must consist of them.
bool wildcardMatch(const std::string& expected, const std::string& actual) {
  // "a*b*c" gives the pieces "a", "b" and "c". The first must begin the text, the last must end
  // it, and the others must lie between them in order.
  std::vector<std::string_view> pieces;
  std::string_view rest = expected;
  for (auto star = rest.find('*'); star != std::string_view::npos; star = rest.find('*')) {
    pieces.push_back(rest.substr(0, star));
    rest.remove_prefix(star + 1);
  }
  pieces.push_back(rest);
  // Without a star there is one piece, which would otherwise serve as both beginning and end.
  if (pieces.size() == 1) return expected == actual;
  std::string_view subject = actual;
  if (!subject.starts_with(pieces.front())) return false;
  subject.remove_prefix(pieces.front().size());
  std::string_view last = pieces.back();
  // Tested on what is left after the first piece, so the two cannot overlap: "ab*ba" does not
  // match "aba", where only "a" remains.
  if (subject.size() < last.size() || !subject.ends_with(last)) return false;
  subject.remove_suffix(last.size());
  for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
    // Taking the leftmost hit is enough, as it leaves the most text for the pieces after it. An
    // empty piece from "**" matches at once.
    auto at = subject.find(pieces[i]);
    if (at == std::string_view::npos) return false;
    subject.remove_prefix(at + pieces[i].size());
  }
  return true;
}

// Both sides are normalised, so CRLF against LF or white space at the ends makes no difference;
// inner white space does.
bool sameValue(const Assertion& assertion, std::string_view actual) {
  std::string want = normalised(assertion.expected);
  std::string got = normalised(actual);
  return assertion.allowWildcards ? wildcardMatch(want, got) : want == got;
}

std::size_t codePoints(std::string_view text) {
  // Skips UTF-8 continuation bytes, which have the form 10xxxxxx, so the two bytes of "ü" count as
  // one.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The display form of a compared text, with the quotation marks of the interface language.
std::string displayForm(const Input& in, std::string_view text) {
  if (text.empty()) return in.message("assert.empty");
  std::string shown(text);
  if (codePoints(text) > 120) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
      if (seen++ == 117) {
        shown = std::string(text.substr(0, i)) + "…";
        break;
      }
    }
  }
  return in.message("assert.quoted", {{"text", shown}});
}

Verdict compareValue(const Input& in, const std::string& actual) {
  const Assertion& a = in.assertion;
  if (sameValue(a, actual)) return pass(in.message("assert.valueOk", {{"value", displayForm(in, actual)}}));
  return fail(in.message("assert.valueBad", {{"expected", displayForm(in, a.expected)}, {"actual", displayForm(in, actual)}}));
}

Verdict soapResponse(const Input& in) {
  auto doc = paths::readXml(in.body());
  if (doc) {
    auto name = paths::evaluateXPath(*doc, "local-name(/*)", in.language);
    auto ns = paths::evaluateXPath(*doc, "namespace-uri(/*)", in.language);
    bool envelope = name.string == "Envelope" &&
                    (ns.string == definitions::ns::soap11Envelope || ns.string == definitions::ns::soap12Envelope);
    if (envelope) return pass(in.message("assert.soapOk"));
  }
  return fail(in.message("assert.soapBad"));
}

Verdict soapFault(const Input& in) {
  // Uses the fault stored in the exchange while sending; the body is not parsed again.
  const auto& fault = in.exchange.fault;
  if (!fault) return fail(in.message("assert.faultExpected"));
  return pass("SOAP-Fault: " + (fault->message.empty() ? fault->code : fault->message));
}

Verdict notSoapFault(const Input& in) {
  const auto& fault = in.exchange.fault;
  if (!fault) return pass(in.message("assertion.type.notSoapFault"));
  return fail("SOAP-Fault" + (fault->code.empty() ? "" : " " + fault->code) + ": " + fault->message);
}

Verdict schemaCompliance(const Input& in) {
  // No list means that no schema check took place, which skips the assertion; an empty list means
  // a check without errors, which passes it.
  if (!in.schemaErrors) return {AssertionStatus::skipped, in.message("assert.noWsdl")};
  if (in.schemaErrors->empty()) return pass(in.message("assert.schemaOk"));
  std::string joined;
  for (const auto& error : *in.schemaErrors) joined += (joined.empty() ? "" : "\n") + error;
  return fail(std::move(joined));
}

// The REST response against its API description: the runner hands in the contract's
// violations the way it hands in a SOAP response's schema errors.
Verdict contract(const Input& in) {
  if (!in.schemaErrors) return {AssertionStatus::skipped, in.message("contract.noDescription")};
  if (in.schemaErrors->empty()) return pass(in.message("contract.ok"));
  std::string joined;
  for (const auto& error : *in.schemaErrors) joined += (joined.empty() ? "" : "\n") + error;
  return fail(std::move(joined));
}

// Whether the token occurs in the body; throws RegexError for a bad pattern.
bool tokenFound(const Assertion& a, const std::string& body) {
  if (!a.useRegex) {
    // Both sides are lowered in the same way, so the search ignores case beyond ASCII too.
    if (a.ignoreCase) return lowerCase(body).find(lowerCase(a.token)) != std::string::npos;
    return body.find(a.token) != std::string::npos;
  }
  std::string flags = a.ignoreCase ? "i" : "";
  std::string_view pattern = a.token;
  // A leading inline flag group, "(?ims)", becomes flags; x is dropped.
  if (pattern.starts_with("(?")) {
    auto close = pattern.find(')');
    // For "(?is)err.*" the letters are "is" and the pattern shrinks to "err.*". For "(?:a|b)" they
    // are ":a|b", which holds other characters, so the pattern stays as it is.
    std::string_view letters = close == std::string_view::npos ? "" : pattern.substr(2, close - 2);
    bool inline_ = !letters.empty() && letters.find_first_not_of("imsx") == std::string_view::npos;
    if (inline_) {
      for (char c : letters)
        if (c != 'x' && flags.find(c) == std::string::npos) flags += c;
      pattern.remove_prefix(close + 1);
    }
  }
  // The pattern has to cover the whole body, unlike a plain token, which may occur anywhere. The
  // group keeps both anchors valid for all alternatives; without it "a|b" would read as "^a" or
  // "b$". With the flag m the anchors also match at line breaks, so matching whole lines is
  // enough.
  text::JsRegex regex("^(?:" + std::string(pattern) + ")$", flags);
  return regex.test(body);
}

Verdict contains(const Input& in, bool wanted) {
  const Assertion& a = in.assertion;
  bool found = false;
  // Caught here and not left to evaluate, so that the message says the pattern is bad. This also
  // fails the negative form, where an unusable pattern must not count as "not contained".
  try {
    found = tokenFound(a, in.body());
  } catch (const text::RegexError& error) {
    return fail(in.message("assert.badRegex", {{"error", error.what()}}));
  }
  std::string what = a.useRegex ? in.message("assert.pattern", {{"pattern", a.token}})
                                : in.message("assert.quoted", {{"text", a.token}});
  if (wanted) return found ? pass(in.message("assert.found", {{"what", what}})) : fail(in.message("assert.notFound", {{"what", what}}));
  return found ? fail(in.message("assert.foundUnwanted", {{"what", what}}))
               : pass(in.message("assert.notContained", {{"what", what}}));
}

Verdict xpathMatch(const Input& in) {
  const Assertion& a = in.assertion;
  auto evaluated = paths::xpathOnText(in.body(), a.path, in.language, in.message("assert.theResponse"));
  std::string actual = paths::xpathResultText(evaluated.value);
  bool emptyList = evaluated.value.kind == paths::XPathResult::Kind::nodes && evaluated.value.nodes.empty();
  // An empty node list gets its own message naming the path, unless the assertion expects just the
  // text that such a result yields; then it passes below.
  if (emptyList && !sameValue(a, actual)) return fail(in.message("assert.noXPathMatch", {{"path", a.path}}));
  return compareValue(in, actual);
}

std::vector<std::string> statusCodes(std::string_view codes) {
  std::vector<std::string> list;
  std::string current;
  for (char c : codes) {
    // Runs of separators produce no empty entries: "200, 201;204" gives three codes.
    if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!current.empty()) list.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next code is
      // collected.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) list.push_back(std::move(current));
  return list;
}

Verdict httpStatus(const Input& in, bool valid) {
  std::string status = std::to_string(in.exchange.response->status);
  auto codes = statusCodes(in.assertion.codes);
  // Codes are compared as text, so each must be written out in full; a form like "2xx" matches no
  // status.
  bool listed = std::find(codes.begin(), codes.end(), status) != codes.end();
  std::string plain = "Status " + status;
  // The inverted check passes when the status is not listed, and so with an empty list too.
  if (!valid) return listed ? fail(in.message("assert.statusInvalid", {{"status", status}})) : pass(plain);
  if (listed) return pass(plain);
  std::string joined;
  for (const auto& code : codes) joined += (joined.empty() ? "" : ", ") + code;
  return fail(in.message("assert.statusExpected", {{"status", status}, {"codes", joined}}));
}

Verdict sla(const Input& in) {
  auto ms = in.exchange.response->timeMs;
  text::Arguments args{{"ms", std::to_string(ms)}, {"max", text::jsNumberText(in.assertion.maxMs)}};
  // The limit is inclusive: 200 ms against a maximum of 200 passes.
  if (static_cast<double>(ms) <= in.assertion.maxMs) return pass(in.message("assert.slaOk", args));
  return fail(in.message("assert.slaBad", args));
}

paths::Json responseJson(const Input& in) {
  return paths::parseJsonText(in.body(), in.language, in.message("assert.theResponse"));
}

Verdict jsonPathExists(const Input& in) {
  const Assertion& a = in.assertion;
  auto root = responseJson(in);
  bool exists = !in.jsonPaths.matches(root, a.path, in.language).empty();
  // Only "false", in any case and with blanks around it, asks for absence; an empty or other text
  // means that the path should exist.
  bool wanted = lowerCase(text::jsTrim(a.expected)) != "false";
  if (exists == wanted)
    return pass(in.message(exists ? "assert.exists" : "assert.missingOk", {{"path", a.path}}));
  if (exists) return fail(in.message("assert.existsUnwanted", {{"path", a.path}}));
  return fail(in.message("assert.notFound", {{"what", a.path}}));
}

Verdict jsonPathCount(const Input& in) {
  const Assertion& a = in.assertion;
  auto root = responseJson(in);
  auto matches = in.jsonPaths.matches(root, a.path, in.language);
  std::size_t count = matches.size();
  // A single path that leads to an array counts its elements, so "$.items" on a list of three
  // gives 3 and not 1. The pointer is tested before it is read.
  if (in.jsonPaths.isSinglePath(a.path, in.language) && !matches.empty() && matches.front().value &&
      matches.front().value->is_array())
    count = matches.front().value->size();
  std::string n = std::to_string(count);
  std::string expected(text::jsTrim(a.expected));
  // Compared as text, so "3" matches but "03" or "3.0" does not.
  if (n == expected) return pass(in.message("assert.count", {{"n", n}}));
  return fail(in.message("assert.countBad", {{"n", n}, {"expected", expected}}));
}

Verdict jsonPathMatch(const Input& in) {
  auto root = responseJson(in);
  // An unreadable body or a bad path throws from here and becomes a failed verdict in evaluate.
  return compareValue(in, paths::jsonValueText(in.jsonPaths.value(root, in.assertion.path, in.language)));
}

// A signed answer checked with the signer's certificate.
Verdict wssValid(const Input& in) {
  if (auto failure = requests::verifyWssSignature(in.body(), in.assertion.certFile, in.language)) return fail(*failure);
  return pass(in.message("assert.wssValid"));
}

Verdict byType(const Input& in) {
  switch (in.assertion.type) {
    case AssertionType::soapResponse: return soapResponse(in);
    case AssertionType::soapFault: return soapFault(in);
    case AssertionType::notSoapFault: return notSoapFault(in);
    case AssertionType::schemaCompliance: return schemaCompliance(in);
    case AssertionType::contains: return contains(in, true);
    case AssertionType::notContains: return contains(in, false);
    case AssertionType::xpath: return xpathMatch(in);
    case AssertionType::httpStatus: return httpStatus(in, true);
    case AssertionType::invalidHttpStatus: return httpStatus(in, false);
    case AssertionType::sla: return sla(in);
    case AssertionType::jsonPath: return jsonPathMatch(in);
    case AssertionType::jsonPathExists: return jsonPathExists(in);
    case AssertionType::jsonPathCount: return jsonPathCount(in);
    case AssertionType::contract: return contract(in);
    case AssertionType::wssValid: return wssValid(in);
    case AssertionType::unsupported: break;
  }
  return {AssertionStatus::skipped, ""};
}

Verdict evaluate(const Input& in) {
  const Assertion& a = in.assertion;
  // Comes first, so a disabled assertion is skipped even when the request failed. Type and
  // response are tested next, and only then may a check read the body.
  if (a.disabled) return {AssertionStatus::skipped, in.message("assert.disabled")};
  if (a.type == AssertionType::unsupported)
    return {AssertionStatus::skipped, in.message("assert.unsupported", {{"type", a.soapUiType}})};
  if (!in.exchange.response) {
    if (in.exchange.error) return fail(in.message("assert.noResponse.error", {{"error", *in.exchange.error}}));
    return fail(in.message("assert.noResponse"));
  }
  try {
    return byType(in);
  } catch (const std::exception& error) {
    // Path, parse and engine errors carry their user-facing text.
    return fail(error.what());
  }
}

}  // namespace

std::string_view toText(AssertionStatus status) {
  static constexpr std::array<std::string_view, 3> names{"passed", "failed", "skipped"};
  // The enum's value is the index, so this list has to follow the order of AssertionStatus and
  // grow with it.
  return names[static_cast<std::size_t>(status)];
}

AssertionResult evaluateAssertion(const Assertion& assertion, const Exchange& exchange,
                                  const std::optional<std::vector<std::string>>& schemaErrors,
                                  const paths::JsonPaths& jsonPaths, Language language) {
  Verdict verdict = evaluate({assertion, exchange, schemaErrors, jsonPaths, language});
  return {assertion.name, std::string(model::toText(assertion.type)), verdict.status, std::move(verdict.message)};
}

std::vector<Assertion> expandAssertionFields(const std::vector<Assertion>& assertions, const ExpandTexts& expand) {
  // The expandable fields of an assertion type.
  auto fields = [](Assertion& a) -> std::vector<std::string*> {
    switch (a.type) {
      case AssertionType::contains:
      case AssertionType::notContains: return {&a.token};
      case AssertionType::xpath:
      case AssertionType::jsonPath:
      case AssertionType::jsonPathExists:
      case AssertionType::jsonPathCount: return {&a.path, &a.expected};
      // Other types are left alone, so status codes and the time limit are not expanded.
      default: return {};
    }
  };
  std::vector<Assertion> out = assertions;
  // Points into the elements of `out`, which must not grow or shrink until the results are written
  // back.
  std::vector<std::string*> targets;
  for (auto& a : out)
    if (!a.disabled)
      for (std::string* field : fields(a)) targets.push_back(field);
  bool any = std::any_of(targets.begin(), targets.end(), [](const std::string* t) { return t->find("${") != std::string::npos; });
  // Without a placeholder in any target the callback is not called at all; a missing callback
  // leaves the texts as written.
  if (!any || !expand) return out;
  std::vector<std::string> texts;
  for (const std::string* t : targets) texts.push_back(*t);
  std::vector<std::string> expanded = expand(texts);
  // Results belong to targets by position. If fewer come back, the remaining fields keep their
  // unexpanded text.
  for (std::size_t i = 0; i < targets.size() && i < expanded.size(); ++i) *targets[i] = std::move(expanded[i]);
  return out;
}

}  // namespace velmora::testing
