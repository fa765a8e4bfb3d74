#pragma once
// Ids, unique names and the new records the importers, cURL and velmora-cli make. The page makes
// its own new records (ui/src/model/create.ts); only what the engine itself creates lives here.
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <span>
#include <string>
#include <string_view>

namespace velmora::model {

// A random version-4 UUID, 36 lower-case characters (8-4-4-4-12).
std::string newId();

// The proposal when it is free, else the proposal, a blank and the first free number from 2.
std::string uniqueName(std::span<const std::string> taken, std::string_view proposal);
// Request names: for "Request", "Request N" with N counting up from existingCount + 1 to the
// first free name; any other proposal goes through uniqueName.
std::string requestName(std::span<const std::string> taken, std::string_view proposal, std::size_t existingCount);

Project newProject(text::Language language, std::span<const std::string> openProjectNames);
// A new REST request under `method`; params copied from the resource, then the method.
RestRequest newRestRequest(const RestResource& resource, const RestMethod& method, std::string endpoint);
// An assertion with the defaults of its type (the assertions' tests start from it).
Assertion newAssertion(text::Language language, AssertionType type);
MockService newMockService(const Project& project, std::string_view proposedName);
MockOperation newMockOperation(const MockService& service, std::string_view proposedName, MockKind kind);

}  // namespace velmora::model
