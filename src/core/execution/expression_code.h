#pragma once
// Turns the code of an inline expression into the body of a function: a few Groovy habits
// rewritten, statements split, the last one returned.
#include <string>
#include <string_view>
#include <vector>

namespace velmora::execution {

// Casts and typed declarations as Groovy users write them, in JavaScript terms:
// `(int)(…)` → `Math.trunc(…)`, other casts dropped, `def x =` → `let x =`.
std::string rewriteGroovyHabits(std::string_view code);

// Statements split at `;` and line feeds outside quotes and brackets, trimmed, blanks dropped.
std::vector<std::string> splitStatements(std::string_view code);

// The function body for an expression: the statements joined, the last one returned
// (empty when there is none).
std::string expressionBody(std::string_view code);

}  // namespace velmora::execution
