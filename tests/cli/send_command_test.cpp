// `velmora-cli send` as a script runs it: a project file, a local server, exit codes and the
// split of body (standard output) and status (standard error).
#include "support/loopback_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

using velmora::testing::LoopbackServer;
using velmora::testing::ServedRequest;
using velmora::testing::ServedResponse;
using ::testing::HasSubstr;

const std::string project = std::string(VELMORA_FIXTURES) + "/send/shop-send.velmora.yaml";

struct CliRun {
  std::optional<int> exit;
  std::string out;
  std::string err;
};

// Runs the program to its end (at most 30 s), collecting both outputs.
CliRun runCli(std::vector<std::string> arguments) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv{const_cast<char*>(VELMORA_CLI)};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(VELMORA_CLI, argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  CliRun run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::array<pollfd, 2> fds{pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      std::array<char, 4096> buffer;
      const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? run.out : run.err).append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
  }
  for (const auto& fd : fds)
    if (fd.fd >= 0) close(fd.fd);
  if (open > 0) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (open == 0 && WIFEXITED(status)) run.exit = WEXITSTATUS(status);
  return run;
}

ServedResponse answer(const ServedRequest& request) {
  if (request.target == "/orders/7") return {200, "", {{"Content-Type", "application/json"}}, "{\"id\":7}"};
  if (request.target == "/soap")
    return {200, "", {{"Content-Type", "text/xml"}},
            "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body><e:Fault>"
            "<faultcode>e:Server</faultcode><faultstring>no stock</faultstring></e:Fault></e:Body></e:Envelope>"};
  return {404, "", {}, "missing"};
}

TEST(SendCommand, ExitCodesAndOutputs) {
  LoopbackServer server(answer);
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const struct {
    std::vector<std::string> arguments;
    int exit;
    const char* out;
    const char* err;
  } cases[] = {
      {{"send", project, "Orders/orders/{id}/GET/Request 1", "--env", "Local"}, 0, "{\"id\":7}\n", "HTTP 200 OK"},
      {{"send", project, "5a1e0d3c-0000-4000-8000-000000000023", "--env", "Local"}, 0, "{\"id\":7}\n", "HTTP 200 OK"},
      {{"send", project, "Orders/Order/GET/Request 2", "--env", "Local"}, 1, "missing\n", "HTTP 404 Not Found"},
      {{"send", project, "Orders/Order/GET/Request 2", "--env", "Local", "--json"}, 1, "{\n  \"fault\": null,", ""},
      {{"send", project, "Shop/GetOrder/Request 1", "--env", "Local"}, 1, "<e:Envelope", "SOAP-Fault: e:Server\nno stock"},
      {{"--lang", "de", "send", project, "Orders/orders/{id}/GET/Request 1"}, 1, "", "Kein Endpunkt angegeben."},
      {{"send", project, "Orders/orders/{id}/GET/Request 9", "--env", "Local"}, 2, "", "No SOAP or REST request"},
      {{"send", project, "Orders/orders/{id}/GET/Request 1", "--env", "Prod"}, 2, "", "no environment named Prod"},
      {{"send", project + ".missing", "x"}, 2, "", ""},
      {{"send", project}, 2, "", "request is required"},
  };
  for (const auto& c : cases) {
    const CliRun run = runCli(c.arguments);
    const std::string what = c.arguments.size() > 2 ? c.arguments[2] : "send";
    EXPECT_EQ(run.exit, c.exit) << what << "\n" << run.err;
    if (*c.out) EXPECT_THAT(run.out, ::testing::StartsWith(c.out)) << what;
    else EXPECT_EQ(run.out, "") << what;
    EXPECT_THAT(run.err, HasSubstr(c.err)) << what;
  }
}

TEST(SendCommand, CurlPrintsTheRequestWithoutSendingIt) {
  LoopbackServer server(answer);
  setenv("VELMORA_TEST_HOST", server.url("").c_str(), 1);
  const CliRun run = runCli({"send", project, "Shop/GetOrder/Request 1", "--env", "Local", "--curl"});
  EXPECT_EQ(run.exit, 0) << run.err;
  EXPECT_EQ(run.out, "curl -X POST " + server.url("/soap") +
                         " \\\n  -H 'Content-Type: text/xml;charset=UTF-8' \\\n  -H 'SOAPAction: \"urn:shop/GetOrder\"' \\\n"
                         "  --data-raw '<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body/></e:Envelope>'\n");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
