#pragma once
// Property expansion: ${...} placeholders resolved against a snapshot of property scopes,
// system properties, environment variables, earlier steps and a run context. Expansion never
// fails its caller: every text comes back with what stayed unresolved and the errors.
#include "core/text/catalogue.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::execution {

// Name → value; lookups see only the map's own entries.
using ValueMap = std::map<std::string, std::string, std::less<>>;

// Every value that expansion may use. Scope names: Project, TestSuite, TestCase, Global, and
// OAuth2 (the current token, laid in by a send that reads it).
struct ExpansionSnapshot {
  std::map<std::string, ValueMap, std::less<>> scopes;
  ValueMap system;
  ValueMap env;
  std::optional<ValueMap> steps;    // keyed by the placeholder's inner text
  std::optional<ValueMap> context;  // run context (mock dispatch, scripts)
  bool operator==(const ExpansionSnapshot&) const = default;
};

struct ExpansionResult {
  std::string text;
  std::vector<std::string> unresolved;  // inner texts, each once, in order of first occurrence
  std::vector<std::string> errors;      // in the order they arose
  bool operator==(const ExpansionResult&) const = default;
};

// One ${...} in a text: `start` is the index of `$`, `end` the index after `}`.
struct PlaceholderOccurrence {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string expression;  // the inner text
  bool operator==(const PlaceholderOccurrence&) const = default;
};

// The index of the closing `}` of a placeholder whose inner text starts at `from` (right after
// `${`), or nothing. Braces nest; in an expression (`=` at `from`) quoted braces do not count.
std::optional<std::size_t> findPlaceholderEnd(std::string_view text, std::size_t from);

// Top-level placeholders in text order; stops at the first `${` without an end.
std::vector<PlaceholderOccurrence> listPlaceholders(std::string_view text);

// The value of an inner text (not expanded), or nothing.
std::optional<std::string> resolveName(std::string_view inner, const ExpansionSnapshot& snapshot);

// What an inline expression gave: its text, or the error's message.
struct Evaluation {
  std::string text;
  std::optional<std::string> error;
};

// Expands a text one level deeper than the expression that calls it.
using ExpandDeeper = std::function<std::string(std::string_view text)>;
// Evaluates the code of an inline expression (the inner text without `=`).
using Evaluator = std::function<Evaluation(std::string_view code, const ExpandDeeper& expand)>;

// References chain at most this deep; the next lookup reports `expansion.tooDeep`.
inline constexpr int maxExpansionDepth = 8;

// Expands `text`. Without an evaluator an expression gives empty text and is unresolved.
ExpansionResult expandText(std::string_view text, const ExpansionSnapshot& snapshot,
                           const Evaluator* evaluator = nullptr,
                           text::Language language = text::Language::en);

// Whether any text, scope value or context value contains `${=` (an expression may run).
bool needsEvaluator(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot);

// The snapshot with only those environment variables that the texts or scope values name
// literally as `#Env#name}`; system properties stay whole.
ExpansionSnapshot restrictEnvironment(const std::vector<std::string>& texts,
                                      const ExpansionSnapshot& snapshot);

}  // namespace velmora::execution
