// velmora-js-worker: evaluates inline expressions and runs user scripts for the engine, which
// talks to it over standard input and output and kills it when it runs out of time.
#include "core/execution/js_worker.h"
#include "core/execution/sanitizer_build.h"

// In a sanitizer build: the leak checker needs to trace the process, which the confined worker
// may not do, so it is off for the worker (the engine's side is still checked).
#if defined(VELMORA_ASAN)
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
// ThreadSanitizer cannot see the synchronisation inside the script engine and GLib, which are
// not built with it; the worker starts with no environment, so the suppressions live here.
#if defined(VELMORA_TSAN)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libjavascriptcoregtk-4.1.so\ncalled_from_lib:libglib-2.0.so\n";
}
#endif

#ifdef VELMORA_WORKER_PROBES
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// "allowed", or the reason the system gave for refusing.
std::string outcome(int result) { return result >= 0 ? "allowed" : std::string("refused: ") + std::strerror(errno); }

int connectToLoopback() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(9);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

std::string probe(const std::string& what) {
  if (what == "open") return outcome(::open("/etc/passwd", O_RDONLY));
  if (what == "create") return outcome(::open("/tmp/velmora-probe-written", O_WRONLY | O_CREAT, 0600));
  if (what == "socket") return outcome(::socket(AF_INET, SOCK_STREAM, 0));
  if (what == "connect") return outcome(connectToLoopback());
  if (what == "fork") {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    return outcome(child);
  }
  if (what == "exec") {
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    return outcome(::execve("/bin/true", argv, nullptr));
  }
  if (what == "environment") return ::getenv("PATH") || ::getenv("HOME") ? "inherited" : "empty";
  return "unknown probe";
}

}  // namespace

int main(int argc, char** argv) { return velmora::execution::jsWorkerMain(argc, argv, probe); }
#else
int main(int argc, char** argv) { return velmora::execution::jsWorkerMain(argc, argv); }
#endif
