#pragma once
// The dependencies of a load test's users: a few expression workers and script sandboxes
// (one of each per core), so the scripts and inline expressions of many users don't queue
// behind one process; users share them by number.
#include "core/testing/run_context.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velmora::net {
class HttpClient;
}

namespace velmora::testing {

class LoadWorkers {
 public:
  // `count` 0: one per core (at least 2).
  explicit LoadWorkers(std::size_t count = 0);
  ~LoadWorkers();
  LoadWorkers(const LoadWorkers&) = delete;
  LoadWorkers& operator=(const LoadWorkers&) = delete;

  std::size_t size() const;

  // One set of dependencies per worker: `base` (assertions, schemas, system values) with
  // expansion, scripts and sending through that worker and `http`.
  std::vector<RunDependencies> dependencies(const RunDependencies& base, net::HttpClient& http) const;

 private:
  struct Worker;
  std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace velmora::testing
