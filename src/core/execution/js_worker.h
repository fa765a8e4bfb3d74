#pragma once
// The JavaScript worker program's side: reads requests from `in`, evaluates inline expressions
// and runs scripts in fresh JavaScriptCore contexts, writes the answers to `out`.
//
// Requests (JSON frames, see worker_channel.h):
//   {"op":"expand", "snapshotKey":k, "snapshotAttached":bool, "locale":"de"|"en", "timeLimitMs":n}
//    + attached (expansion_wire.h): the texts, then the snapshot when "snapshotAttached"
//     → {"resultsAttached":true} + the attached results | {"error":text} | {"timeout":true}
//       | {"needSnapshot":true}
//     The worker keeps the last snapshot under its key; a request without one means the one
//     kept under `snapshotKey`, and is answered "needSnapshot" when that is not the one kept.
//   {"op":"script", "input":{script request}, "locale":…, "timeLimitMs":n}
//     → {"output":{script outcome}} | {"timeout":true}
#include "core/execution/worker_process.h"

#include <cstddef>
#include <string>

namespace velmora::execution {

// A test build of the worker answers {"op":"probe","what":…} with {"probe": what this returned},
// run inside the confined worker. The shipped worker has none.
using WorkerProbe = std::string (*)(const std::string& what);

// Serves requests until `in` ends; returns the process exit code. A thread watches the
// resident memory and ends the process with workerMemoryExitCode above `memoryLimitMb`.
// Before the first request the worker warms up and confines itself (worker_confinement.h).
int runJsWorker(int in, int out, std::size_t memoryLimitMb, WorkerProbe probe = nullptr);

// The program's main: `velmora-js-worker [--memory-mb N]` on standard input and output.
int jsWorkerMain(int argc, char** argv, WorkerProbe probe = nullptr);

}  // namespace velmora::execution
