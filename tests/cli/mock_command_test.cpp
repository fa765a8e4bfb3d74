// `velmora-cli mock` as a user runs it: start it on a project, call it with curl, stop it with
// SIGTERM, and find the port free again.
#include "cli/cli_process.h"
#include "support/loopback_ports.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using velmora::test_support::CliProcess;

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

// The port a service line "NAME: http://localhost:PORT/..." reports.
std::string reportedPort(const std::string& output, const std::string& name) {
  std::smatch match;
  const std::regex line(name + R"(: http://localhost:(\d+))");
  return std::regex_search(output, match, line) ? match[1].str() : "";
}

TEST(MockCommand, ServesUntilSigtermThenFreesThePort) {
  // Port 0: the system picks one and the line tells which.
  CliProcess cli({"mock", fixture, "--service", "Orders Mock", "--port", "0"});
  const std::string output = cli.readUntil("/mock\n");
  const std::string reported = reportedPort(output, "Orders Mock");
  ASSERT_FALSE(reported.empty()) << output;
  const auto port = static_cast<std::uint16_t>(std::stoul(reported));
  const std::string url = "http://localhost:" + reported + "/mock";
  ASSERT_NE(output.find("Orders Mock: " + url + "\n"), std::string::npos);
  EXPECT_EQ(curl("http://127.0.0.1:" + reported + "/mock/orders/42"), R"({"id": "42", "shop": "Corner Shop"})");
  EXPECT_NE(cli.readUntil("200").find("GET /mock/orders/42  GET /orders/{id}  Response 1  200  "), std::string::npos);
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 0);
  EXPECT_FALSE(velmora::test_support::acceptsOnLoopback(port));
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

// Two services on one port with different paths: both are served by the one listener.
TEST(MockCommand, ServicesOnOnePortWithDifferentPathsBothRun) {
  velmora::test_support::TempDir dir;
  std::ifstream in(fixture);
  std::stringstream text;
  text << in.rdbuf();
  const std::string port = std::to_string(velmora::test_support::freeLoopbackPort());
  const std::string project = std::regex_replace(text.str(), std::regex("\n    port: 0\n"), "\n    port: " + port + "\n");
  std::ofstream((dir / "shared.velmora.yaml").string()) << project;
  CliProcess cli({"mock", (dir / "shared.velmora.yaml").string()});
  const std::string output = cli.readUntil("Stock Mock: ");
  cli.readUntil("\n");
  EXPECT_EQ(reportedPort(cli.output, "Orders Mock"), port) << cli.output;
  EXPECT_EQ(reportedPort(cli.output, "Stock Mock"), port) << cli.output;
  EXPECT_EQ(curl("http://127.0.0.1:" + port + "/mock/orders/42"), R"({"id": "42", "shop": "Corner Shop"})");
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 0);
}

// Every address in `text`, in order (the SOAP namespace left out).
std::vector<std::string> addresses(const std::string& text) {
  static const std::regex address(R"((?:http|https|HTTP)://[^\s"]+)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), address); it != std::sregex_iterator(); ++it)
    if (it->str().find("schemas.xmlsoap.org") == std::string::npos) found.push_back(it->str());
  return found;
}

TEST(MockCommand, FreePortsMoveTheProjectsAddressesAlongForOneRun) {
  velmora::test_support::TempDir folder;
  const std::string project = std::string(VELMORA_FIXTURES) + "/mocks/moved-ports.velmora.yaml";
  const auto moved = folder / "moved.velmora.yaml";
  CliProcess cli({"mock", project, "--free-ports", "--moved-project", moved.string()});
  const std::string output = cli.readUntil("Pet store mock: ");
  const std::string greeting = reportedPort(cli.readUntil("/example/greeting"), "Greeting mock");
  const std::string pets = reportedPort(cli.readUntil("Pet store mock: http://localhost:"), "Pet store mock");
  ASSERT_FALSE(greeting.empty()) << output;
  ASSERT_FALSE(pets.empty()) << output;
  // The copy appears once both listen.
  for (int i = 0; i < 200 && !std::filesystem::exists(moved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ifstream in(moved);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(addresses(text.str()), (std::vector<std::string>{
                                       "http://localhost:" + greeting + "/example/greeting?lang=en",
                                       "http://shop.example:18471/example",
                                       "HTTP://[::1]:" + pets,
                                       "http://127.0.0.1:18473/other",
                                       "http://127.0.0.1:" + greeting + "/example/greeting",
                                       "https://localhost:" + greeting + "#secure",
                                       "http://127.0.0.1:184711/typo",
                                       "http://127.0.0.1:" + greeting + "/example/greeting",
                                       "http://127.0.0.1:" + pets + "/example",
                                       "http://127.0.0.1:" + pets + "/example",
                                       "http://127.0.0.1:" + pets + "/example",
                                       "http://127.0.0.1:" + greeting + "/example/greeting",
                                   }));
  EXPECT_NE(text.str().find("    port: " + greeting + "\n"), std::string::npos);
  EXPECT_NE(text.str().find("    port: " + pets + "\n"), std::string::npos);

  // The suite of the copy passes against the moved services.
  CliProcess run({"run", moved.string()});
  EXPECT_EQ(run.finish(std::chrono::seconds(60)), 0) << run.readUntil("Cases:");
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 0);
}

TEST(MockCommand, UsageAndPortErrorsExitWith2) {
  // Something already listens on this port.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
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
      {{"mock", fixture, "--service", "Orders Mock", "--port", taken}, "Port " + taken + " can't be opened: "},
      {{"mock", fixture, "--service", "Nope"}, "no mock service named Nope."},
      {{"--lang", "de", "mock", fixture, "--service", "Nope"}, "Das Projekt hat keinen Mock-Service namens Nope."},
      {{"mock", fixture, "--port", "0"}, "--port needs exactly one --service"},
      {{"mock", fixture, "--service", "Orders Mock", "--port", "0", "--free-ports"}, "--port and --free-ports exclude each other"},
      {{"mock", fixture, "--free-ports", "--moved-project", "/nonexistent-folder/moved.yaml"}, "/nonexistent-folder/moved.yaml"},
      {{"mock", fixture + ".missing"}, "No such file"},
      {{"mock"}, "project is required"},
  };
  for (const Case& c : cases) {
    CliProcess cli(c.arguments);
    EXPECT_EQ(cli.finish(std::chrono::seconds(10)), 2) << c.message;
    EXPECT_NE(cli.readUntil(c.message, std::chrono::seconds(2)).find(c.message), std::string::npos) << c.message;
  }
  close(holder);
}

}  // namespace
