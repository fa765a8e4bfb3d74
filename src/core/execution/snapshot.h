#pragma once
// Building expansion snapshots from the project records: the scopes of a project (with its
// active environment laid over it), a test suite and a test case, the host's system
// properties and environment variables, and the runner's step references.
#include "core/execution/expansion.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::model {
struct Project;
struct TestSuite;
struct TestCase;
struct Property;
}  // namespace velmora::model

namespace velmora::paths {
class JsonPaths;
}

namespace velmora::execution {

// Properties as a scope: empty names skipped, the later of two equal names wins.
ValueMap propertyScope(const std::vector<model::Property>& properties);

// The Project scope: the project's properties with those of the environment `environmentId`
// laid over them (no id, or one that no longer exists: no overlay).
ValueMap projectScope(const model::Project& project, std::string_view environmentId);

// The snapshot for sending, previews and mocks: Project scope, the TestSuite and TestCase
// scopes only when given, `system` and `env` as passed; no steps, no context.
ExpansionSnapshot expansionSnapshot(const model::Project& project, const model::TestSuite* testSuite,
                                    const model::TestCase* testCase, std::string_view environmentId,
                                    ValueMap system, ValueMap env);

// The runner's step-property reader: a property of the named step of the running case.
using StepPropertyReader =
    std::function<std::optional<std::string>(std::string_view stepName, std::string_view property)>;

// The step references of `texts` and of the scope values (top-level placeholders of the form
// step#property or step#property#path), read and, with a path, selected; entries that fail
// are left out.
ValueMap stepEntries(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot,
                     const StepPropertyReader& read, const paths::JsonPaths& jsonPaths, text::Language language);

}  // namespace velmora::execution
