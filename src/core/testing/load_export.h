#pragma once
// A load test as an Artillery script, so an existing distributed engine can run it on many
// machines: users and ramp-up as an arrival phase, the stop condition as a loop, each request
// step as the request it sends (expanded with the environment's values), assertions as
// expectations, property transfers as captures, delays as think time. What has no equivalent
// is listed, in the script's opening comment and in the result.
#include "core/execution/expansion.h"
#include "core/testing/load_runner.h"

#include <string>
#include <vector>

namespace velmora::testing {

struct ExportedFile {
  std::string name;  // a plain file name, no folders
  std::string content;
};

// A credential kept out of the script: Artillery reads it from this environment variable.
struct ExportedSecret {
  std::string variable;  // VELMORA_SECRET_1, ...
  std::string step;
  std::string field;  // "password" or "token"
  std::string text;   // what to set, as the export tells the user
};

struct ArtilleryExport {
  std::vector<ExportedFile> files;   // artillery.yml, and processor.js when a time limit needs it
  std::vector<std::string> notCarried;  // one user-facing line each
  std::vector<ExportedSecret> secrets;
};

inline constexpr const char* artilleryScriptName = "artillery.yml";
inline constexpr const char* artilleryProcessorName = "processor.js";

// `system` and `env` are the host's values, as a run sees them; `scriptName` is the name the
// script is saved under (its comment tells how to run it). Never fails: what cannot be
// expressed is skipped and listed.
ArtilleryExport exportArtillery(const LoadSetup& setup, const execution::ValueMap& system,
                                const execution::ValueMap& env, text::Language language,
                                const std::string& scriptName = artilleryScriptName);

}  // namespace velmora::testing
