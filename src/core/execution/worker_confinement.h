#pragma once
// What the JavaScript worker may still do once it serves requests: a seccomp filter that
// allows its socket (read and write on descriptors it already has), memory, threads, clocks
// and exit. Opening files, creating sockets, starting programs and signalling other processes
// fail with EPERM.

namespace velmora::execution {

// Installs the filter on the calling process (all its threads); false when the kernel refused.
// Cannot be undone. Call after everything that reads files at start-up (libraries, time zone).
bool confineWorker();

}  // namespace velmora::execution
