#pragma once
// Whole-text file reading and atomic writing for the page's project files. Errors are values: a
// message key with its arguments, which the layer above says in the interface language.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::sys {

// Why a file was not read or written. `file.system` is what the system refused itself (no such
// file, no permission, a folder), with its own description as {reason}; `file.notRegular`,
// `file.tooLarge` (with {limit}) and `file.readOnly` are this module's refusals. Every key has
// {path}.
struct FileError {
  std::string key;
  std::map<std::string, std::string, std::less<>> arguments;
};

// Files are read whole, so anything larger is refused before it is read.
inline constexpr std::uint64_t maxTextFileBytes = std::uint64_t{256} << 20;
inline constexpr std::string_view maxTextFileText = "256 MiB";

// The bytes of a regular file of at most `maxTextFileBytes`. A device, pipe or socket is refused
// without reading (it could block or never end), and so is a file beyond the bound.
std::variant<std::string, FileError> readFileBytes(const std::string& path);

// The file as UTF-8 text without a leading byte order mark; invalid UTF-8 is an error
// (`file.system`, as the system would say it).
std::variant<std::string, FileError> readTextFile(const std::string& path);

// Replaces `path` in one step: a temporary file ".<name>.<random>.tmp" beside it, created
// exclusively, written, flushed to disk, renamed over the target. Overlapping writes of one path
// each land whole (the file is always one of the contents written) or report their own error.
// On any failure the old file is untouched and the temporary file is removed. Missing folders
// are not created.
// What the user set is kept: a symbolic link is written through (the file it points to is
// replaced, in that file's folder), the old file's mode and owner (where allowed) carry over,
// and a file without write permission is refused. A new file gets the process's umask.
std::variant<std::monostate, FileError> writeTextFile(const std::string& path, std::string_view content);

}  // namespace velmora::sys
