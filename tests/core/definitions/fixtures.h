#pragma once
// Helpers shared by the reader and sample tests: fixture paths, in-memory loaders, unwrapping.
#include "core/definitions/wsdl.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::definitions::test_support {

inline std::string fixtureUrl(const std::string& relative) {
  return normaliseAddress(std::string(VELMORA_FIXTURES) + "/wsdl/" + relative);
}

// Serves documents from memory by exact address and records what was asked for.
class MemoryLoader {
 public:
  explicit MemoryLoader(std::map<std::string, std::string> documents) : documents_(std::move(documents)) {}
  Loader loader() {
    return [this](const std::string& url) -> LoadResult {
      std::lock_guard lock(mutex_);
      requested_.push_back(url);
      auto it = documents_.find(url);
      if (it == documents_.end()) return LoadFailure{"not found"};
      return it->second;
    };
  }
  std::vector<std::string> requested() const {
    std::lock_guard lock(mutex_);
    return requested_;
  }

 private:
  std::map<std::string, std::string> documents_;
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
};

// The value; a failure fails the test and gives an empty value.
template <typename T>
T valueOf(Outcome<T> outcome) {
  if (const auto* error = std::get_if<DefinitionError>(&outcome)) {
    ADD_FAILURE() << "unexpected failure: " << describe(*error, text::Language::en);
    return T{};
  }
  return std::move(std::get<T>(outcome));
}

template <typename T>
std::string errorOf(const Outcome<T>& outcome, text::Language language = text::Language::en) {
  if (const auto* error = std::get_if<DefinitionError>(&outcome)) return describe(*error, language);
  return "(no failure)";
}

}  // namespace velmora::definitions::test_support
