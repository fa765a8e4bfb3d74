#include "support/oauth_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::test_support {
namespace {

std::string nodeBinary() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"})
    if (::access(candidate, X_OK) == 0) return candidate;
  return "";
}

}  // namespace

bool OAuthServer::installed(const std::filesystem::path& peers) {
  return !nodeBinary().empty() && std::ifstream(peers / "node_modules/oauth2-mock-server/package.json").good();
}

OAuthServer::OAuthServer(const std::filesystem::path& folder, const Setup& setup) {
  if (!installed(setup.peers)) throw std::runtime_error("node or npm oauth2-mock-server missing (scripts/bootstrap.sh)");
  const auto portFile = folder / "oauth-port";
  std::filesystem::remove(portFile);
  const std::string node = nodeBinary(), script = (setup.peers / "oauth_server.mjs").string(), ttl = std::to_string(setup.ttlSeconds);
  const std::string portPath = portFile.string();
  std::vector<const char*> argv{node.c_str(), script.c_str(), "--port-file", portPath.c_str(),
                                "--client",   setup.client.c_str(), "--secret", setup.secret.c_str(),
                                "--user",     setup.user.c_str(),   "--password", setup.password.c_str(),
                                "--ttl",      ttl.c_str(),          nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input stays an open pipe: the server ends when the test process goes.
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  const int spawned = posix_spawn(&pid_, node.c_str(), &actions, nullptr, const_cast<char**>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[0]);
  if (spawned != 0) {
    ::close(pipeFds[1]);
    throw std::runtime_error("node could not be started");
  }
  stdin_ = pipeFds[1];
  ::fcntl(stdin_, F_SETFD, FD_CLOEXEC);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::ifstream in(portFile); in >> port_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  ::close(stdin_);
  throw std::runtime_error("the OAuth 2.0 test server did not start");
}

OAuthServer::~OAuthServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  ::close(stdin_);
}

std::string OAuthServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace velmora::test_support
