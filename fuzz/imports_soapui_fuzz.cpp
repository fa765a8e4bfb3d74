// The SoapUI project import on arbitrary text: a project or a message; a project it makes can be
// written as a project file that reads back.
#include "core/imports/soapui.h"
#include "core/persistence/project_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto converted = imports::convertSoapUi(text, text::Language::en);
  if (auto* error = std::get_if<definitions::DefinitionError>(&converted)) return 0;
  const auto& imported = std::get<imports::SoapUiImport>(converted);
  const std::string formatted = persistence::formatProject(imported.project);
  const auto reread = persistence::parseProject(formatted, text::Language::en);
  if (!reread.ok()) {
    std::fprintf(stderr, "the imported project does not read back: %s\n%s\n", reread.error.c_str(), formatted.c_str());
    std::abort();
  }
  return 0;
}
