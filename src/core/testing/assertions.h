#pragma once
// Assertions: the checks of a request step, evaluated on the step's exchange. An evaluation
// never raises; every error becomes a failed result with the error's text.
#include "core/model/records.h"
#include "core/requests/exchange.h"
#include "core/text/catalogue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::paths {
class JsonPaths;
}

namespace velmora::testing {

enum class AssertionStatus { passed, failed, skipped };
std::string_view toText(AssertionStatus status);

struct AssertionResult {
  std::string name;
  std::string type;
  AssertionStatus status = AssertionStatus::skipped;
  std::string message;  // may contain line feeds
  bool operator==(const AssertionResult&) const = default;
};

// `evaluateAssertion`: `assertion` with its fields already expanded; `schemaErrors` are the
// errors of the schema check, nothing when no check was possible.
AssertionResult evaluateAssertion(const model::Assertion& assertion, const requests::Exchange& exchange,
                                  const std::optional<std::vector<std::string>>& schemaErrors,
                                  const paths::JsonPaths& jsonPaths, text::Language language);

// Expands a batch of texts together (the runner's snapshot behind it); one result per text.
using ExpandTexts = std::function<std::vector<std::string>(const std::vector<std::string>&)>;

// `expandAssertionFields`: the assertions with `token`, `path` and `expected` of the enabled
// ones expanded; unchanged (and `expand` not called) when none of those texts holds "${".
std::vector<model::Assertion> expandAssertionFields(const std::vector<model::Assertion>& assertions,
                                                    const ExpandTexts& expand);

}  // namespace velmora::testing
