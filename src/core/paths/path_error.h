#pragma once
// The one failure type of path evaluation: its message is the complete user-facing text.
#include <stdexcept>

namespace velmora::paths {

class PathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velmora::paths
