#pragma once
// Whole-text file reading and atomic writing for the page's project files. Errors are values:
// the text "<path>: <system description>".
#include <string>
#include <string_view>
#include <variant>

namespace velmora::sys {

struct FileError {
  std::string message;
};

// The file as UTF-8 text without a leading byte order mark; invalid UTF-8 is an error.
std::variant<std::string, FileError> readTextFile(const std::string& path);

// Replaces `path` in one step: a temporary file ".<name>.<random>.tmp" beside it, created
// exclusively, written, flushed to disk, renamed over the target. Overlapping writes of one path
// each land whole (the file is always one of the contents written) or report their own error.
// On any failure the old file is untouched and the temporary file is removed. Missing folders
// are not created.
std::variant<std::monostate, FileError> writeTextFile(const std::string& path, std::string_view content);

}  // namespace velmora::sys
