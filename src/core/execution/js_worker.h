#pragma once
// The JavaScript worker program's side: reads requests from `in`, evaluates inline expressions
// and runs scripts in fresh JavaScriptCore contexts, writes the answers to `out`.
//
// Requests (JSON frames, see worker_channel.h):
//   {"op":"expand", "texts":[…], "snapshot":{…}, "locale":"de"|"en", "timeLimitMs":n}
//     → {"results":[ExpansionResult…]} | {"error":text} | {"timeout":true}
//   {"op":"script", "input":{script request}, "locale":…, "timeLimitMs":n}
//     → {"output":{script outcome}} | {"timeout":true}
#include <cstddef>

namespace velmora::execution {

// Serves requests until `in` ends; returns the process exit code. A thread watches the
// resident memory and ends the process with workerMemoryExitCode above `memoryLimitMb`.
int runJsWorker(int in, int out, std::size_t memoryLimitMb);

// The program's main: `velmora-js-worker [--memory-mb N]` on standard input and output.
int jsWorkerMain(int argc, char** argv);

}  // namespace velmora::execution
