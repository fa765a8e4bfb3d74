// A worker started while mock listeners, their connections and HTTP connections are open holds
// none of them: a stopped mock's port is free at once, and user scripts reach no socket of the
// engine. Checked in the descriptor table the worker inherits and in the one it runs with.
#include "core/execution/worker_process.h"
#include "net/http_client.h"
#include "net/mock/mock_servers.h"
#include "support/loopback_ports.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace velmora::mocks {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using execution::WorkerProcess;
using net::mock::MockServers;

// Counts deliveries and leaves every request waiting, so its connection stays open.
class WaitingConsumer : public net::mock::MockConsumer {
 public:
  void deliver(const net::mock::MockRequestEvent&, net::mock::DeliveryReport report) override {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    arrived_.notify_all();
    report(true);
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 10s, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
};

// A client connection that stays open (closed with the object).
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool send(const std::string& bytes) { return connected_ && ::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size()); }

 private:
  int fd_;
  bool connected_ = false;
};

// Descriptor number → what it refers to ("socket:[123]", a path, ...), from `ls -l` of a /proc fd folder.
using Table = std::map<int, std::string>;

Table parseListing(const std::string& listing) {
  Table table;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    auto arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    auto space = line.rfind(' ', arrow - 1);
    table[std::stoi(line.substr(space + 1, arrow - space - 1))] = line.substr(arrow + 4);
  }
  return table;
}

Table liveTable(pid_t pid) {
  Table table;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    table[std::stoi(entry.path().filename().string())] = fs::read_symlink(entry.path(), error).string();
  return table;
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Its channel (standard input and output, one socket), standard error, and no other socket; none
// of the descriptors is `foreign`.
void expectOnlyChannel(const Table& table, const std::string& foreign, const char* which) {
  SCOPED_TRACE(which);
  ASSERT_TRUE(table.count(0) && table.count(1)) << "no channel";
  EXPECT_EQ(table.at(0), table.at(1));
  EXPECT_EQ(table.at(0).rfind("socket:", 0), 0u) << table.at(0);
  for (const auto& [number, target] : table) {
    if (number <= 1) continue;
    EXPECT_NE(target.rfind("socket:", 0), 0u) << "descriptor " << number << " is an engine socket";
    EXPECT_NE(target, foreign) << "descriptor " << number << " was inherited";
  }
}

struct WorkerDescriptors : ::testing::Test {
  WorkerDescriptors() : servers(consumer) {}

  // A stand-in that records its process id and the table it was started with, then becomes the
  // real worker (same process).
  std::string standIn() {
    const fs::path program = folder / "worker.sh";
    std::ofstream(program) << "#!/bin/sh\n"
                           << "echo $$ > '" << (folder / "pid").string() << "'\n"
                           // in a subshell, so the shell's own descriptors stay as they were
                           << "(ls -l /proc/$$/fd/) > '" << (folder / "inherited").string() << "'\n"
                           << "exec '" << execution::jsWorkerProgram() << "' \"$@\"\n";
    fs::permissions(program, fs::perms::owner_all);
    return program.string();
  }

  pid_t startWorker(WorkerProcess& worker) {
    auto answer = worker.exchange("{}", std::chrono::steady_clock::now() + 10s);
    EXPECT_EQ(answer.status, WorkerProcess::Status::ok);
    return static_cast<pid_t>(std::stol(slurp(folder / "pid")));
  }

  velmora::test_support::TempDir folder;
  WaitingConsumer consumer;
  MockServers servers;
};

TEST_F(WorkerDescriptors, WorkerHoldsOnlyItsChannelAndStandardStreams) {
  auto started = servers.start("m", 0, false);
  ASSERT_TRUE(started.port) << started.error;
  Client client(*started.port);
  ASSERT_TRUE(client.send("GET /waiting HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(consumer.waitFor(1));  // accepted and read: the listener holds the connection

  velmora::test_support::LoopbackServer peer([](const velmora::test_support::ServedRequest&) {
    return velmora::test_support::ServedResponse{200, "", {}, "pooled"};
  });
  net::HttpClient http;
  auto sent = std::make_shared<std::promise<net::SendResult>>();
  http.send({"GET", peer.url("/"), {}, std::nullopt, 10000}, std::nullopt,
            [sent](net::SendResult result) { sent->set_value(std::move(result)); });
  auto result = sent->get_future().get();
  ASSERT_TRUE(std::holds_alternative<net::RawResponse>(result));
  ASSERT_EQ(peer.openConnections(), 1);  // the client keeps it for the next send

  // A descriptor some library opened without close-on-exec.
  const fs::path leakyFile = folder / "leaky";
  std::ofstream(leakyFile) << "x";
  const int leaky = ::open(leakyFile.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);

  WorkerProcess worker(512, standIn());
  const pid_t pid = startWorker(worker);
  ::close(leaky);
  expectOnlyChannel(parseListing(slurp(folder / "inherited")), leakyFile.string(), "as started");
  expectOnlyChannel(liveTable(pid), leakyFile.string(), "while running");
}

TEST_F(WorkerDescriptors, StoppedMockPortIsFreeAtOnceWhileAWorkerLives) {
  auto started = servers.start("m", 0, false);
  ASSERT_TRUE(started.port) << started.error;
  const std::uint16_t port = *started.port;
  Client client(port);
  ASSERT_TRUE(client.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(consumer.waitFor(1));

  WorkerProcess worker(512, standIn());
  startWorker(worker);
  ASSERT_TRUE(worker.running());
  servers.stop("m");
  // Refused rather than queued on a listener the worker kept open.
  EXPECT_FALSE(velmora::test_support::acceptsOnLoopback(port));
  auto again = servers.start("m", port, false);
  EXPECT_EQ(again.port, std::optional<std::uint16_t>(port)) << again.error;
}

}  // namespace
}  // namespace velmora::mocks
