// The project file reader on arbitrary bytes: it must answer with a project or a message, and
// whatever it accepts must format to a text that reads back to the same text again.
#include "core/persistence/project_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  persistence::ProjectReadResult first = persistence::parseProject(text, text::Language::en);
  if (!first.ok()) {
    if (first.error.empty()) std::abort();
    return 0;
  }
  std::string formatted = persistence::formatProject(*first.project);
  persistence::ProjectReadResult second = persistence::parseProject(formatted, text::Language::en);
  if (!second.ok()) {
    std::fprintf(stderr, "formatted text does not read back: %s\n%s\n", second.error.c_str(), formatted.c_str());
    std::abort();
  }
  if (persistence::formatProject(*second.project) != formatted) std::abort();
  return 0;
}
