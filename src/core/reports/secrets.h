#pragma once
// What a shared report must not show: the values of credential headers and the secrets a
// project holds (passwords and tokens of its authentication settings, and the values of the
// properties those settings name by a placeholder).
#include "core/model/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::reports {

inline constexpr std::string_view maskText = "••••••";

class SecretMask {
 public:
  SecretMask() = default;
  explicit SecretMask(std::vector<std::string> values);

  // Authorization and Proxy-Authorization keep their scheme ("Bearer ••••••"); Cookie and
  // Set-Cookie lose their whole value; other headers go through text().
  std::string header(std::string_view name, std::string_view value) const;
  // Every occurrence of a secret value replaced by the mask.
  std::string text(std::string_view value) const;

 private:
  std::vector<std::string> values_;  // longest first, so a secret inside another is masked whole
};

// The secrets of `project`'s authentication settings (project, requests, steps). Values shorter
// than 4 characters are left out: masking them would blot ordinary words.
SecretMask secretsOf(const model::Project& project);

}  // namespace velmora::reports
