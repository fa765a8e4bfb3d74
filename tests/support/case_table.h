#pragma once
// A table of cases under tests/cases/, read by these tests and by the page's tests alike, so that
// a rule both sides hold cannot drift on one of them.
#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>
#include <string>

namespace velmora::test_support {

inline nlohmann::json caseTable(const std::string& name) {
  const std::string path = std::string(VELMORA_SOURCE_DIR) + "/tests/cases/" + name + ".json";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("missing case table " + path);
  return nlohmann::json::parse(in).at("cases");
}

}  // namespace velmora::test_support
