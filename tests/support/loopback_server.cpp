#include "support/loopback_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <strings.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace velmora::test_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Lengths are compared first because a string_view need not end in a zero: strncasecmp then reads
// exactly that many characters.
std::vector<std::string> ServedRequest::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [key, value] : headers)
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) out.push_back(value);
  return out;
}

struct LoopbackServer::State {
  Handler handler;
  asio::io_context io;
  std::optional<asio::ssl::context> tls;
  tcp::acceptor acceptor{io};
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0};
  std::atomic<int> open{0};
  mutable std::mutex mutex;
  std::vector<ServedRequest> requests;    // guarded by mutex
  std::list<std::thread> workers;         // guarded by mutex
  std::vector<int> openSockets;           // guarded by mutex
  std::thread acceptThread;

  void acceptLoop() {
    while (!stopping) {
      beast::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec || stopping) return;
      ++connections;
      ++open;
      std::lock_guard lock(mutex);
      openSockets.push_back(socket.native_handle());
      workers.emplace_back([this, socket = std::move(socket)]() mutable { serveSocket(std::move(socket)); });
    }
  }

  void serveSocket(tcp::socket socket) {
    serveGuarded(socket);
    --open;
    std::lock_guard lock(mutex);
    // Taken off the list while the socket is still open; it closes when the parameter is
    // destroyed, after the lock is released. So the destructor cannot shut down a descriptor
    // number that has been reused.
    std::erase(openSockets, socket.native_handle());
  }

  void serveGuarded(tcp::socket& socket) {
    // An exception leaving a thread's function would end the whole program, so those from the
    // handler stop here too.
    try {
      if (!tls) {
        serve(socket);
        return;
      }
      asio::ssl::stream<tcp::socket&> stream(socket, *tls);
      stream.handshake(asio::ssl::stream_base::server);
      serve(stream);
    } catch (const std::exception&) {
      // A client that rejects the certificate or drops the connection ends this worker.
    }
  }

  void waitBounded(std::chrono::milliseconds delay) {
    // Sleeps in steps of 5 ms, so a stop is noticed after about one step even when the delay is 10
    // seconds.
    auto until = std::chrono::steady_clock::now() + delay;
    while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  template <class Stream>
  void serve(Stream& stream) {
    // Kept across requests, since a read may take in bytes of the next one.
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      beast::error_code ec;
      http::read(stream, buffer, request, ec);
      if (ec) return;
      ServedRequest served{std::string(request.method_string()), std::string(request.target()), {}, request.body()};
      for (const auto& field : request) served.headers.emplace_back(field.name_string(), field.value());
      {
        std::lock_guard lock(mutex);
        requests.push_back(served);
      }
      // Called without the lock, so a handler may ask for requests(), which already holds this
      // one. Several connections can run it at the same time, so state it shares needs its own
      // protection.
      ServedResponse answer = handler(served);
      waitBounded(answer.delay);
      if (stopping) return;
      http::response<http::string_body> response;
      response.version(request.version());
      response.result(static_cast<unsigned>(answer.status));
      if (!answer.reason.empty()) response.reason(answer.reason);
      bool hasLength = false;
      for (const auto& [name, value] : answer.headers) {
        response.insert(name, value);
        if (strcasecmp(name.c_str(), "content-length") == 0) hasLength = true;
      }
      response.body() = std::move(answer.body);
      // prepare_payload would replace a Content-Length given by the handler, so it is called only
      // when there is none.
      if (!hasLength) response.prepare_payload();
      response.keep_alive(request.keep_alive());
      http::write(stream, response, ec);
      if (ec || !request.keep_alive()) return;
    }
  }
};

LoopbackServer::LoopbackServer(Handler handler, std::optional<TlsFiles> tls) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  if (tls) {
    state_->tls.emplace(asio::ssl::context::tls_server);
    state_->tls->use_certificate_chain_file(tls->certificate.string());
    state_->tls->use_private_key_file(tls->key.string(), asio::ssl::context::pem);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  state_->port = state_->acceptor.local_endpoint().port();
  state_->acceptThread = std::thread([state = state_.get()] { state->acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  state_->stopping = true;
  // shutdown() wakes a blocked accept() and blocked reads; close() alone would not.
  ::shutdown(state_->acceptor.native_handle(), SHUT_RDWR);
  state_->acceptThread.join();
  std::list<std::thread> workers;
  {
    std::lock_guard lock(state_->mutex);
    for (int fd : state_->openSockets) ::shutdown(fd, SHUT_RDWR);
    // Moved out so that the joins run without the lock, which each worker takes before it ends. No
    // worker can be added by now, as the accept thread has been joined.
    workers.swap(state_->workers);
  }
  for (auto& worker : workers) worker.join();
}

std::uint16_t LoopbackServer::port() const { return state_->port; }

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(state_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

std::vector<ServedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int LoopbackServer::connections() const { return state_->connections; }

int LoopbackServer::openConnections() const { return state_->open; }

}  // namespace velmora::test_support
