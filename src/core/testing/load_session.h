#pragma once
// A load test as the session's one active run (so `run_cancel` and other runs see it), on
// the load workers and the shared HTTP client. Used by the load command and the cli.
#include "core/testing/load_runner.h"
#include "core/testing/load_workers.h"
#include "core/testing/run_session.h"

#include <optional>

namespace velmora::testing {

// Nothing when another run is active.
std::optional<LoadStats> runLoadTest(RunSession& session, const LoadWorkers& workers, net::HttpClient& http,
                                     const LoadSetup& setup, text::Language language, const PublishStats& publish);

}  // namespace velmora::testing
