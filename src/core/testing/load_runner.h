#pragma once
// Running a load test: virtual users that run the test case again and again, each run on a
// copy of the case and of the property lists (the project stays unchanged), with ramp-up,
// pause and a limit by time or by count; statistics published at an interval and at the end.
#include "core/testing/load_stats.h"
#include "core/testing/run_context.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace velmora::testing {

// A load test and its owners within a project.
struct LoadTarget {
  const model::TestSuite* suite = nullptr;
  const model::TestCase* testCase = nullptr;
  const model::LoadTest* loadTest = nullptr;
};

// By id; all null when the project has no such load test.
LoadTarget findLoadTest(const model::Project& project, std::string_view loadTestId);
// By the load test's name, or "CASE/LOADTEST"; all null when none or more than one match.
LoadTarget findLoadTestByName(const model::Project& project, std::string_view name);

// The most users a load test starts unless a setting says otherwise (the view's range), and the
// most any setting allows. Each user holds a connection and its buffers, so the limit guards
// the machine's memory and file descriptors.
inline constexpr std::size_t defaultMaxLoadUsers = 500;
inline constexpr std::size_t highestMaxLoadUsers = 100000;

// The users a load test starts: `threads` clamped to 1 … `maxUsers` (itself at most highestMaxLoadUsers).
std::size_t loadUsers(const model::LoadTest& settings, std::size_t maxUsers = defaultMaxLoadUsers);

struct LoadSetup {
  const model::Project& project;
  std::string environmentId;
  const model::TestSuite& suite;
  const model::TestCase& testCase;
  model::LoadTest settings;
  std::size_t maxUsers = defaultMaxLoadUsers;
};

// The dependencies virtual user `user` runs with (users may share them).
using DependenciesFor = std::function<const RunDependencies&(std::size_t user)>;
using PublishStats = std::function<void(const LoadStats&)>;

// Runs the load test on the calling thread's watch and returns the final statistics;
// `publish` is called on the calling thread every `interval` while it runs and at the end.
LoadStats runLoad(const LoadSetup& setup, const DependenciesFor& dependencies, const RunSignal& signal,
                  const PublishStats& publish, std::chrono::milliseconds interval = std::chrono::milliseconds(500));

}  // namespace velmora::testing
