#pragma once
// The parts of an expansion batch as the engine and the JavaScript worker exchange them: not
// JSON but flat runs of length-prefixed texts, carried behind a frame's JSON (worker_channel.h).
// As JSON, a snapshot of fifty properties cost about 80 µs to write and read again, and a
// request body about 12 µs each way: more than the fifty expressions they were sent for.
#include "core/execution/expansion.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::execution {

std::string encodeSnapshot(const ExpansionSnapshot& snapshot);
std::string encodeTexts(const std::vector<std::string>& texts);
std::string encodeResults(const std::vector<ExpansionResult>& results);

// Each reads one part from the front of `bytes` and drops it from there; nothing when what is
// there is not a whole part of that kind.
std::optional<ExpansionSnapshot> takeSnapshot(std::string_view& bytes);
std::optional<std::vector<std::string>> takeTexts(std::string_view& bytes);
std::optional<std::vector<ExpansionResult>> takeResults(std::string_view& bytes);

}  // namespace velmora::execution
