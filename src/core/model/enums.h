#pragma once
// The texts of the records' enumerations, as they appear in the file and in the page's JSON.
#include "core/model/records.h"

#include <optional>
#include <span>
#include <string_view>

namespace velmora::model {

std::string_view toText(HttpMethod value);
std::string_view toText(AuthType value);
std::string_view toText(ParamStyle value);
std::string_view toText(LimitType value);
std::string_view toText(MockKind value);
std::string_view toText(MockDispatch value);
std::string_view toText(RuleSource value);
std::string_view toText(ScriptLanguage value);
std::string_view toText(StepType value);
std::string_view toText(AssertionType value);

// Exact (case-sensitive) lookups; nullopt for any other text.
std::optional<HttpMethod> httpMethodFromText(std::string_view text);
std::optional<AuthType> authTypeFromText(std::string_view text);
std::optional<ParamStyle> paramStyleFromText(std::string_view text);
std::optional<MockDispatch> mockDispatchFromText(std::string_view text);
std::optional<RuleSource> ruleSourceFromText(std::string_view text);
std::optional<StepType> stepTypeFromText(std::string_view text);
std::optional<AssertionType> assertionTypeFromText(std::string_view text);

// The seven methods in the order the interface offers them.
std::span<const HttpMethod> httpMethods();

// The type-specific fields of an assertion, in the order they are written.
enum class AssertionField { token, ignoreCase, useRegex, path, expected, allowWildcards, codes, maxMs, certFile, soapUiType, config };
std::span<const AssertionField> assertionFields(AssertionType type);
std::string_view toText(AssertionField field);

}  // namespace velmora::model
