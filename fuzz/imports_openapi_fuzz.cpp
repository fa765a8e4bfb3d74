// The OpenAPI and Swagger import on arbitrary documents: the input is split at lines "----" into
// documents served as mem://f/0.json, mem://f/1.json, …; the first is the description. A service
// it makes can be written as a project file that reads back.
#include "core/imports/openapi.h"
#include "core/persistence/project_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> documents;
  for (int n = 0;; ++n) {
    const std::size_t end = rest.find("\n----\n");
    documents.emplace("mem://f/" + std::to_string(n) + ".json", std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 6);
  }
  const definitions::Loader loader = [&documents](const std::string& url) -> definitions::LoadResult {
    auto it = documents.find(url);
    if (it == documents.end()) return definitions::LoadFailure{"missing"};
    return it->second;
  };
  const std::string& first = documents.begin()->second;
  imports::isOpenApi(first);
  auto converted = imports::convertOpenApi(first, "mem://f/0.json", loader, text::Language::en);
  auto* service = std::get_if<model::RestService>(&converted);
  if (!service) return 0;
  model::Project project;
  project.id = "p";
  project.name = "P";
  imports::addToProject(project, imports::ImportedRest{std::move(*service), {}}, std::nullopt);
  const std::string formatted = persistence::formatProject(project);
  const auto reread = persistence::parseProject(formatted, text::Language::en);
  if (!reread.ok()) {
    std::fprintf(stderr, "the imported service does not read back: %s\n%s\n", reread.error.c_str(), formatted.c_str());
    std::abort();
  }
  return 0;
}
