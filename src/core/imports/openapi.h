#pragma once
// OpenAPI 3.x and Swagger 2.0 descriptions (JSON or YAML) into one REST service, and the import
// of one location that may hold such a description or a WSDL.
#include "core/definitions/import.h"
#include "core/definitions/wsdl.h"
#include "core/model/records.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::imports {

using definitions::DefinitionError;
using definitions::Loader;
template <typename T>
using Outcome = definitions::Outcome<T>;

// Trims `text` and removes quotes („“'" and typographic ones) and angle brackets pasted around an address.
std::string cleanLocation(std::string_view text);

// Whether `text` is an OpenAPI or Swagger 2.0 description (not XML; a JSON/YAML mapping with a
// text `openapi` or `swagger` 2.0).
bool isOpenApi(std::string_view text);

// The REST service of a description read from `location` (its normalised address). References to
// other documents go through `loader`, relative to the document that holds them; cycles are cut.
// Fails with openapi.noPaths when no path has an operation.
Outcome<model::RestService> convertOpenApi(std::string_view text, const std::string& location, const Loader& loader,
                                           text::Language language);

// A REST service from a description and the lines of its report: each referenced document that
// could not be read (its references were left empty).
struct ImportedRest {
  model::RestService service;
  std::vector<std::string> report;
  std::vector<model::DefinitionFile> definitions;  // the description, kept for contract checks
};

// What one location gave: SOAP interfaces with their stored documents, or one REST service.
using LocationImport = std::variant<definitions::ImportedWsdl, ImportedRest>;

// Cleans and normalises `location`, loads it, and converts it as OpenAPI or reads it as WSDL.
// A failure to load the location itself is the loader's message (import.loadFailed); JSON or YAML
// that holds no description is openapi.noDocument; the WSDL reader's failures are its own.
Outcome<LocationImport> importLocation(std::string_view location, const Loader& loader, text::Language language);

// Adds what a location gave to `project`: the interfaces (their documents replace a stored entry
// of the same address) or the REST service, appended. With `auth`, every new request gets a copy.
void addToProject(model::Project& project, LocationImport imported, const std::optional<model::AuthSettings>& auth);

}  // namespace velmora::imports
