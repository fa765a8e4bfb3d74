#include "core/testing/load_session.h"

namespace velmora::testing {

std::optional<LoadStats> runLoadTest(RunSession& session, const LoadWorkers& workers, net::HttpClient& http,
                                     const LoadSetup& setup, text::Language language, const PublishStats& publish) {
  std::optional<LoadStats> stats;
  session.runExclusive(setup.project, language, [&](const RunDependencies& base, const RunSignal& signal) {
    const std::vector<RunDependencies> shared = workers.dependencies(base, http);
    const DependenciesFor forUser = [&shared](std::size_t user) -> const RunDependencies& {
      // Users take the sets in turn: with 4 sets, user 5 gets set 1.
      return shared[user % shared.size()];
    };
    stats = runLoad(setup, forUser, signal, publish);
  });
  return stats;
}

}  // namespace velmora::testing
