#include "core/model/enums.h"

#include <array>

namespace velmora::model {
namespace {

// N is written by hand at each table. Too many texts fail to compile, but too few leave empty
// views at the end, which find would then match for an empty text.
template <class E, std::size_t N>
struct Names {
  std::array<std::string_view, N> texts;
  // There is no range check, so the value must be a declared enumerator whose number is below N.
  std::string_view of(E value) const { return texts[static_cast<std::size_t>(value)]; }
  std::optional<E> find(std::string_view text) const {
    // The index of the match becomes the enumerator: "PUT" in methodNames matches at i = 2 and
    // yields the HttpMethod with number 2.
    for (std::size_t i = 0; i < N; ++i)
      if (texts[i] == text) return static_cast<E>(i);
    return std::nullopt;
  }
};

constexpr Names<HttpMethod, 7> methodNames{{"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"}};
constexpr Names<AuthType, 6> authNames{{"none", "basic", "bearer", "digest", "ntlm", "oauth2"}};
constexpr Names<ParamStyle, 4> styleNames{{"query", "template", "matrix", "header"}};
constexpr Names<LimitType, 2> limitNames{{"time", "count"}};
constexpr Names<MockKind, 2> kindNames{{"soap", "rest"}};
constexpr Names<MockDispatch, 5> dispatchNames{{"sequence", "random", "rules", "expression", "script"}};
constexpr Names<RuleSource, 4> sourceNames{{"body", "query", "header", "path"}};
constexpr Names<ScriptLanguage, 2> languageNames{{"javascript", "groovy"}};
constexpr Names<StepType, 7> stepNames{{"request", "restRequest", "transfer", "properties", "delay", "goto", "script"}};
constexpr Names<AssertionType, 16> assertionNames{{
    "soapResponse", "soapFault", "notSoapFault", "schemaCompliance", "contains", "notContains", "xpath",
    "jsonPath", "jsonPathExists", "jsonPathCount", "httpStatus", "invalidHttpStatus", "sla", "contract", "wssValid", "unsupported"}};
constexpr Names<AssertionField, 11> fieldNames{{"token", "ignoreCase", "useRegex", "path", "expected",
                                                "allowWildcards", "codes", "maxMs", "certFile", "soapUiType", "config"}};

constexpr std::array<HttpMethod, 7> allMethods{HttpMethod::GET, HttpMethod::POST, HttpMethod::PUT, HttpMethod::PATCH,
                                               HttpMethod::DELETE, HttpMethod::HEAD, HttpMethod::OPTIONS};

using F = AssertionField;
constexpr std::array<F, 0> noFields{};
constexpr std::array containsFields{F::token, F::ignoreCase, F::useRegex};
constexpr std::array matchFields{F::path, F::expected, F::allowWildcards};
constexpr std::array pathFields{F::path, F::expected};
constexpr std::array codeFields{F::codes};
constexpr std::array slaFields{F::maxMs};
constexpr std::array wssFields{F::certFile};
constexpr std::array unsupportedFields{F::soapUiType, F::config};

}  // namespace

std::string_view toText(HttpMethod v) { return methodNames.of(v); }
std::string_view toText(AuthType v) { return authNames.of(v); }
std::string_view toText(ParamStyle v) { return styleNames.of(v); }
std::string_view toText(LimitType v) { return limitNames.of(v); }
std::string_view toText(MockKind v) { return kindNames.of(v); }
std::string_view toText(MockDispatch v) { return dispatchNames.of(v); }
std::string_view toText(RuleSource v) { return sourceNames.of(v); }
std::string_view toText(ScriptLanguage v) { return languageNames.of(v); }
std::string_view toText(StepType v) { return stepNames.of(v); }
std::string_view toText(AssertionType v) { return assertionNames.of(v); }
std::string_view toText(AssertionField v) { return fieldNames.of(v); }

std::optional<HttpMethod> httpMethodFromText(std::string_view t) { return methodNames.find(t); }
std::optional<AuthType> authTypeFromText(std::string_view t) { return authNames.find(t); }
std::optional<ParamStyle> paramStyleFromText(std::string_view t) { return styleNames.find(t); }
std::optional<MockDispatch> mockDispatchFromText(std::string_view t) { return dispatchNames.find(t); }
std::optional<RuleSource> ruleSourceFromText(std::string_view t) { return sourceNames.find(t); }
std::optional<StepType> stepTypeFromText(std::string_view t) { return stepNames.find(t); }
std::optional<AssertionType> assertionTypeFromText(std::string_view t) { return assertionNames.find(t); }

std::span<const HttpMethod> httpMethods() { return allMethods; }

std::span<const AssertionField> assertionFields(AssertionType type) {
  switch (type) {
    case AssertionType::contains:
    case AssertionType::notContains: return containsFields;
    case AssertionType::xpath:
    case AssertionType::jsonPath: return matchFields;
    case AssertionType::jsonPathExists:
    case AssertionType::jsonPathCount: return pathFields;
    case AssertionType::httpStatus:
    case AssertionType::invalidHttpStatus: return codeFields;
    case AssertionType::sla: return slaFields;
    case AssertionType::wssValid: return wssFields;
    case AssertionType::unsupported: return unsupportedFields;
    default: return noFields;
  }
}

}  // namespace velmora::model
