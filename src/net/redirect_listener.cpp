#include "net/redirect_listener.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <curl/curl.h>

#include <functional>
#include <optional>

namespace velmora::net {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string decoded(std::string_view text) {
  std::string plus(text);
  for (char& c : plus)
    if (c == '+') c = ' ';
  int length = 0;
  char* raw = curl_easy_unescape(nullptr, plus.c_str(), static_cast<int>(plus.size()), &length);
  std::string out = raw ? std::string(raw, static_cast<std::size_t>(length)) : plus;
  curl_free(raw);
  return out;
}

RedirectListener::Query parseQuery(std::string_view query) {
  RedirectListener::Query out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto eq = pair.find('=');
    if (!pair.empty()) out.emplace(decoded(pair.substr(0, eq)), eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

struct RedirectListener::State {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
};

RedirectListener::RedirectListener() : state_(std::make_unique<State>()) {}
RedirectListener::~RedirectListener() = default;

std::uint16_t RedirectListener::port() const { return state_->acceptor.local_endpoint().port(); }

std::string RedirectListener::redirectUri() const { return "http://127.0.0.1:" + std::to_string(port()) + "/callback"; }

std::variant<RedirectListener::Query, std::string> RedirectListener::wait(std::chrono::milliseconds timeout,
                                                                         const std::string& page) {
  std::optional<Query> query;
  std::function<void()> acceptNext;
  acceptNext = [&] {
    auto socket = std::make_shared<tcp::socket>(state_->io);
    state_->acceptor.async_accept(*socket, [&, socket](boost::system::error_code error) {
      if (error) return;
      auto buffer = std::make_shared<boost::beast::flat_buffer>();
      auto request = std::make_shared<http::request<http::string_body>>();
      http::async_read(*socket, *buffer, *request, [&, socket, buffer, request](boost::system::error_code readError, std::size_t) {
        if (!readError) {
          const std::string target(request->target());
          const auto mark = target.find('?');
          const bool callback = target.substr(0, mark) == "/callback";
          auto response = std::make_shared<http::response<http::string_body>>(callback ? http::status::ok : http::status::not_found,
                                                                             11);
          response->set(http::field::content_type, "text/html; charset=utf-8");
          response->set(http::field::connection, "close");
          response->body() = callback ? page : "";
          response->prepare_payload();
          if (callback) query = parseQuery(mark == std::string::npos ? "" : std::string_view(target).substr(mark + 1));
          http::async_write(*socket, *response, [socket, response](boost::system::error_code, std::size_t) {
            boost::system::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
          });
        }
        if (!query) acceptNext();
      });
    });
  };
  acceptNext();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!query && std::chrono::steady_clock::now() < deadline && !state_->io.stopped())
    state_->io.run_one_for(std::chrono::milliseconds(100));
  // Let the answer page go out before the listener closes (no accept is pending any more, so
  // this ends as soon as it is written).
  if (query) {
    state_->io.restart();
    state_->io.run_for(std::chrono::seconds(2));
  }
  if (!query) return std::string("Keine Antwort des Browsers innerhalb der Wartezeit");
  return *query;
}

void RedirectListener::stop() { state_->io.stop(); }

}  // namespace velmora::net
