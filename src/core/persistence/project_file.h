#pragma once
// The YAML project file: the writer with its exact style and the strict reader.
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora::persistence {

// The complete file text: the comment line, then the document. Never fails for a model whose
// texts are UTF-8 (invalid bytes are written as U+FFFD).
std::string formatProject(const model::Project& project);

// A project, or the user-facing message of the first fault (in `language`). Never partial.
struct ProjectReadResult {
  std::optional<model::Project> project;
  std::string error;
  bool ok() const { return project.has_value(); }
};
ProjectReadResult parseProject(std::string_view text, text::Language language);

}  // namespace velmora::persistence
