#include "net/mock_test_support.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <thread>

namespace velmora::net::mock::testing {

void RecordingConsumer::deliver(const MockRequestEvent& event, DeliveryReport report) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  arrived_.notify_all();
  report(accept);
  if (accept && autoReply && servers) servers->respond(event.requestId, autoReply(event));
}

std::vector<MockRequestEvent> RecordingConsumer::waitFor(std::size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  return events_;
}

std::size_t RecordingConsumer::count() {
  std::lock_guard lock(mutex_);
  return events_.size();
}

std::string ClientResponse::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

namespace {

std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* out) {
  std::string line(data, size * count);
  auto* response = static_cast<ClientResponse*>(out);
  if (line.rfind("HTTP/", 0) == 0) response->headers.clear();  // a new head (after 100 Continue)
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    response->headers.emplace_back(name, value);
  }
  return size * count;
}

}  // namespace

ClientResponse curlRequest(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                           const std::optional<std::string>& body) {
  ClientResponse response;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guard(list, curl_slist_free_all);
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  if (method == "HEAD") curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list);
  if (body) {
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &response);
  CURLcode code = curl_easy_perform(easy.get());
  if (code != CURLE_OK) response.error = curl_easy_strerror(code);
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string runCurlProgram(const std::string& arguments) {
  std::string command = "curl --silent --show-error --noproxy '*' --max-time 10 " + arguments + " 2>&1";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
  return out;
}

namespace {

int connectTo(const std::string& address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::string rawExchange(std::uint16_t port, const std::vector<std::string>& pieces, std::chrono::milliseconds pause,
                        std::chrono::milliseconds limit, const std::string& address, bool* closed) {
  if (closed) *closed = false;
  int fd = connectTo(address, port);
  if (fd < 0) return "<no connection>";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0 && pause.count() > 0) std::this_thread::sleep_for(pause);
    if (::send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL) < 0) break;
  }
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<long>(1, left.count()))) <= 0) break;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool canConnect(const std::string& address, std::uint16_t port) {
  int fd = connectTo(address, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace velmora::net::mock::testing
