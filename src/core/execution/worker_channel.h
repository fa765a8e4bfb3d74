#pragma once
// Framing between the engine and its JavaScript worker processes: a 4-byte little-endian
// length, then that many bytes of JSON.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::execution {

// Writes one frame; false when the other side is gone.
bool writeFrame(int fd, std::string_view payload);

// Reads one frame; nothing on end of file, an error or when `deadline` passes first
// (`timedOut` tells which).
std::optional<std::string> readFrame(int fd, std::optional<std::chrono::steady_clock::time_point> deadline,
                                     bool* timedOut = nullptr);

// A frame may carry bytes after its JSON text, behind a NUL (which JSON text never holds).
std::string withAttachment(std::string json, std::string_view attachment);
// The JSON text and the attachment (empty when there is none) of a frame's payload.
std::pair<std::string_view, std::string_view> splitAttachment(std::string_view payload);

}  // namespace velmora::execution
