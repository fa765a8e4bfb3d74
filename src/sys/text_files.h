#pragma once
// Whole-text file reading and atomic writing for the page's project files. Errors are values:
// the text "<path>: <system description>", or a catalogue message in the given language for
// what the system does not refuse itself (a device or pipe, a file too large, a read-only file).
#include "core/text/catalogue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::sys {

struct FileError {
  std::string message;
};

// Files are read whole, so anything larger is refused before it is read.
inline constexpr std::uint64_t maxTextFileBytes = std::uint64_t{256} << 20;
inline constexpr std::string_view maxTextFileText = "256 MiB";

// The bytes of a regular file of at most `maxTextFileBytes`. A device, pipe or socket is refused
// without reading (it could block or never end), and so is a file beyond the bound.
std::variant<std::string, FileError> readFileBytes(const std::string& path, text::Language language = text::Language::de);

// The file as UTF-8 text without a leading byte order mark; invalid UTF-8 is an error.
std::variant<std::string, FileError> readTextFile(const std::string& path, text::Language language = text::Language::de);

// Replaces `path` in one step: a temporary file ".<name>.<random>.tmp" beside it, created
// exclusively, written, flushed to disk, renamed over the target. Overlapping writes of one path
// each land whole (the file is always one of the contents written) or report their own error.
// On any failure the old file is untouched and the temporary file is removed. Missing folders
// are not created.
// What the user set is kept: a symbolic link is written through (the file it points to is
// replaced, in that file's folder), the old file's mode and owner (where allowed) carry over,
// and a file without write permission is refused. A new file gets the process's umask.
std::variant<std::monostate, FileError> writeTextFile(const std::string& path, std::string_view content,
                                                      text::Language language = text::Language::de);

}  // namespace velmora::sys
