#pragma once
// Framing between the engine and its JavaScript worker processes: a 4-byte little-endian
// length, then that many bytes of JSON.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::execution {

// Writes one frame; false when the other side is gone.
bool writeFrame(int fd, std::string_view payload);

// Reads one frame; nothing on end of file, an error or when `deadline` passes first
// (`timedOut` tells which).
std::optional<std::string> readFrame(int fd, std::optional<std::chrono::steady_clock::time_point> deadline,
                                     bool* timedOut = nullptr);

}  // namespace velmora::execution
