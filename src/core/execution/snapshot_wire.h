#pragma once
// The snapshot as the engine hands it to the JavaScript worker: not JSON but a flat run of
// length-prefixed texts. As JSON a snapshot of fifty properties cost about 80 µs to write and
// read again, more than the fifty expressions it was sent for.
#include "core/execution/expansion.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::execution {

std::string encodeSnapshot(const ExpansionSnapshot& snapshot);

// Nothing when `bytes` is not a whole encoded snapshot.
std::optional<ExpansionSnapshot> decodeSnapshot(std::string_view bytes);

}  // namespace velmora::execution
