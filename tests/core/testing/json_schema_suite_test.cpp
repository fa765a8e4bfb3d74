// The validator under the contract assertion against the JSON Schema Test Suite (Debian's
// json-schema-test-suite) for the drafts it reads, 4 and 7: every case as a row of a table,
// with the disagreements we accept listed by name.
#include "core/testing/contract.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

const fs::path suiteRoot = "/usr/share/json-schema-test-suite/tests";

// Files that need what a contract check never does: schemas fetched from a server.
const std::set<std::string> skippedFiles{"refRemote.json"};

// Cases where the check disagrees with the suite on purpose: remote references (the
// meta-schema by its address, trees that address each other by `$id`). A contract check
// resolves references inside the stored description only, so these schemas are refused.
const std::set<std::string> acceptedDisagreements{
    "draft4/definitions.json › valid definition › valid definition schema",
    "draft4/definitions.json › invalid definition › invalid definition schema",
    "draft4/ref.json › remote ref, containing refs itself › remote ref valid",
    "draft4/ref.json › remote ref, containing refs itself › remote ref invalid",
    "draft4/ref.json › Recursive references between schemas › valid tree",
    "draft4/ref.json › Recursive references between schemas › invalid tree",
    "draft7/definitions.json › valid definition › valid definition schema",
    "draft7/definitions.json › invalid definition › invalid definition schema",
    "draft7/ref.json › remote ref, containing refs itself › remote ref valid",
    "draft7/ref.json › remote ref, containing refs itself › remote ref invalid",
    "draft7/ref.json › Recursive references between schemas › valid tree",
    "draft7/ref.json › Recursive references between schemas › invalid tree",
};

void runDraft(const std::string& draft, const std::string& dialect, std::set<std::string>& seen) {
  const fs::path folder = suiteRoot / draft;
  ASSERT_TRUE(fs::is_directory(folder)) << folder << " (the package json-schema-test-suite)";
  std::size_t rows = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
    const std::string file = entry.path().filename().string();
    if (skippedFiles.contains(file)) continue;
    std::ifstream in(entry.path());
    const Json groups = Json::parse(in);
    for (const Json& group : groups) {
      Json schema = group["schema"];
      if (schema.is_object() && !schema.contains("$schema")) schema["$schema"] = dialect;
      auto built = velmora::testing::ContractSchema::fromJsonSchema(schema.dump());
      for (const Json& row : group["tests"]) {
        const std::string name = draft + "/" + file + " › " + group["description"].get<std::string>() + " › " + row["description"].get<std::string>();
        ++rows;
        bool valid = false;
        if (auto* contract = std::get_if<velmora::testing::ContractSchema>(&built))
          valid = contract->validate(row["data"].dump(), velmora::text::Language::en).empty();
        const bool agrees = std::holds_alternative<velmora::testing::ContractSchema>(built) && valid == row["valid"].get<bool>();
        if (acceptedDisagreements.contains(name)) {
          seen.insert(name);
          continue;
        }
        EXPECT_TRUE(agrees) << name << (std::holds_alternative<std::string>(built) ? " (schema refused: " + std::get<std::string>(built) + ")" : "");
      }
    }
  }
  EXPECT_GT(rows, 100u) << draft;
}

TEST(JsonSchemaSuite, Draft4AndDraft7CasesAgree) {
  std::set<std::string> seen;
  runDraft("draft4", "http://json-schema.org/draft-04/schema#", seen);
  runDraft("draft7", "http://json-schema.org/draft-07/schema#", seen);
  // An accepted disagreement the suite no longer has is stale.
  for (const auto& name : acceptedDisagreements) EXPECT_TRUE(seen.contains(name)) << "stale: " << name;
}

}  // namespace
