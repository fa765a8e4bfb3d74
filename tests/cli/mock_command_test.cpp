// `velmora-cli mock` as a user runs it: start it on a project, call it with curl, stop it with
// SIGTERM, and find the port free again.
#include "cli/cli_process.h"
#include "support/loopback_ports.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using velmora::testing::CliProcess;

const std::string fixture = std::string(VELMORA_FIXTURES) + "/mocks/orders-mock.velmora.yaml";

// Returns the response body, or an empty string when curl cannot start or gets no answer. The
// limit of 5 seconds keeps a server that does not respond from blocking the test.
std::string curl(const std::string& url) {
  std::string command = "curl -s -m 5 '" + url + "'";
  std::string body;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer;
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe)) body.append(buffer.data(), n);
    pclose(pipe);
  }
  return body;
}

TEST(MockCommand, ServesUntilSigtermThenFreesThePort) {
  // The test picks the port itself, so it knows the whole URL before the program prints it.
  const std::uint16_t port = velmora::testing::freeLoopbackPort();
  CliProcess cli({"mock", fixture, "--service", "Orders Mock", "--port", std::to_string(port)});
  const std::string url = "http://localhost:" + std::to_string(port) + "/mock";
  // The printed URL is the sign that the service is up. Calling curl before it appears could meet
  // a closed port.
  ASSERT_NE(cli.readUntil(url).find("Orders Mock: " + url), std::string::npos);
  EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port) + "/mock/orders/42"),
            R"({"id": "42", "shop": "Corner Shop"})");
  // The log line names the request, the matched operation with its path template, the chosen
  // response and the status. It may arrive after curl has returned, hence the wait.
  EXPECT_NE(cli.readUntil("200").find("GET /mock/orders/42  GET /orders/{id}  Response 1  200  "), std::string::npos);
  cli.signal(SIGTERM);
  // Exit code 0 means the program handled the signal itself, as dying from SIGTERM would give 143.
  EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(velmora::testing::acceptsOnLoopback(port));
}

TEST(MockCommand, EveryServiceByDefaultAndSigintStopsToo) {
  CliProcess cli({"mock", fixture, "--json"});
  // Without --service both mocks start. Waiting for the Stock Mock line is enough because the
  // Orders Mock line is expected before it.
  std::string output = cli.readUntil("Stock Mock: ");
  EXPECT_NE(output.find("Orders Mock: http://localhost:"), std::string::npos) << output;
  cli.signal(SIGINT);
  // Ctrl+C is the normal way to stop a mock server, so it gives 0 here and not 130 as for load and
  // run.
  EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 0);
}

TEST(MockCommand, UsageAndPortErrorsExitWith2) {
  // Something already listens on this port.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays zero, so the system assigns a free one at bind, and getsockname reads back
  // which.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t length = sizeof address;
  getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string taken = std::to_string(ntohs(address.sin_port));

  struct Case {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"mock", fixture, "--service", "Orders Mock", "--port", taken}, "Port " + taken + " lässt sich nicht öffnen: "},
      {{"mock", fixture, "--service", "Nope"}, "no mock service named Nope."},
      {{"--lang", "de", "mock", fixture, "--service", "Nope"}, "Das Projekt hat keinen Mock-Service namens Nope."},
      {{"mock", fixture, "--port", "0"}, "--port needs exactly one --service"},
      {{"mock", fixture + ".missing"}, "No such file"},
      {{"mock"}, "project is required"},
  };
  for (const Case& c : cases) {
    CliProcess cli(c.arguments);
    EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 2) << c.message;
    // finish may already have read the message. readUntil looks there first and waits up to two
    // seconds only for what is missing.
    EXPECT_NE(cli.readUntil(c.message, std::chrono::seconds(2)).find(c.message), std::string::npos) << c.message;
  }
  // The listener stays open until all cases are done, as the first one needs its port to be taken.
  close(holder);
}

}  // namespace
