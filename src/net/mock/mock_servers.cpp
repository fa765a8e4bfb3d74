#include "net/mock/mock_servers.h"

#include "base/utf8.h"

#include "net/decode_text.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace velmora::net::mock {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

namespace {

// Hands a reply to the connection that waits for it.
using Waiter = std::function<void(MockReply)>;

// Held by shared_ptr both in the listener table and in the pending accept handler, so it outlives
// its removal from the table until that handler has run.
struct Listener {
  Listener(asio::io_context& ioc, std::string mockId) : acceptor(ioc), mockId(std::move(mockId)) {}
  std::mutex mutex;  // serialises starting an accept with closing
  tcp::acceptor acceptor;
  bool stopped = false;
  std::uint16_t port = 0;
  const std::string mockId;

  void close() {
    std::lock_guard lock(mutex);
    // Closing the acceptor cancels a pending accept, but a handler that is already running would
    // go on to start another; acceptNext() checks this flag under the same mutex.
    stopped = true;
    error_code ignored;
    acceptor.close(ignored);
  }
};

// No process the engine starts may hold a listener or a connection: a stopped mock's port would
// stay bound while it lives. So both are close-on-exec from their first instant (a spawn on
// another thread between creating and marking them would inherit them).
int openListening(const tcp::endpoint& endpoint, error_code& ec) {
  const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) ec = error_code(errno, boost::system::system_category());
  return fd;
}

// Connections beyond the descriptors the process may open would only stall the accept loop, so
// at most half of them go to connections; the rest stay for the engine.
std::size_t connectionBound(std::size_t wanted) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
  return std::min<std::size_t>(wanted, std::max<std::size_t>(16, files.rlim_cur / 2));
}

std::string_view sv(beast::string_view s) { return {s.data(), s.size()}; }

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 127 can be.
bool isTokenChar(unsigned char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::isalnum(c) || extra.find(static_cast<char>(c)) != std::string_view::npos;
}

bool validHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(c); });
}

bool validHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    // CR and LF are among the refused control characters, so a value cannot break out of its
    // header line; bytes above 127 pass.
    return (b < 32 && b != '\t') || b == 127;
  });
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// HTTP dates are English whatever the process locale (strftime's %a and %b follow LC_TIME).
std::string httpDate() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

std::string remoteText(const tcp::endpoint& endpoint) {
  std::string address = endpoint.address().to_string();
  // The brackets keep the port apart from the colons of the address, as in [::1]:8080.
  if (endpoint.address().is_v6()) address = "[" + address + "]";
  return address + ":" + std::to_string(endpoint.port());
}

// Path and query of a request target; an absolute-form target drops scheme and authority.
std::pair<std::string, std::string> splitTarget(std::string_view target) {
  if (!target.empty() && target.front() != '/') {
    auto scheme = target.find("://");
    if (scheme != std::string_view::npos) {
      auto start = target.find_first_of("/?", scheme + 3);
      target = start == std::string_view::npos ? std::string_view{} : target.substr(start);
    }
  }
  auto mark = target.find('?');
  std::string path(target.substr(0, mark));
  std::string query(mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1));
  if (path.empty()) path = "/";
  return {std::move(path), std::move(query)};
}

// Header names in lower case, all values of one name together in the order names first occur.
std::vector<Header> groupedHeaders(const http::fields& fields) {
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& field : fields) {
    std::string name = lowerAscii(sv(field.name_string()));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
    if (group == groups.end()) group = groups.insert(groups.end(), {name, {}});
    group->second.push_back(base::utf8Lossy(sv(field.value())));
  }
  std::vector<Header> out;
  for (auto& [name, values] : groups)
    for (auto& value : values) out.emplace_back(name, std::move(value));
  return out;
}

using Response = http::response<http::string_body>;

Response plainText(http::status status, std::string message) {
  // The version 11 is provisional: write() replaces it with the version of the request.
  Response res{status, 11};
  res.set(http::field::content_type, "text/plain; charset=utf-8");
  res.body() = std::move(message);
  return res;
}

bool bodyForbidden(unsigned status) { return status < 200 || status == 204 || status == 304; }

class Session;
using SessionList = std::list<std::weak_ptr<Session>>;

// Everything the listeners share: the threads, the listener table, the waiting table, the counter,
// and the open connections with the body bytes they hold.
struct ServerState {
  ServerState(MockConsumer& consumer, MockLimits limits)
      : consumer(consumer), limits(limits), maxConnections(connectionBound(limits.maxConnections)) {}

  MockConsumer& consumer;
  const MockLimits limits;
  const std::size_t maxConnections;
  // Before the io_context, so that connections it ends on its way out can still leave the list.
  std::mutex sessionsMutex;
  SessionList sessions;  // oldest first
  std::atomic<std::size_t> bufferedBytes{0};
  // Declared before the rest so that it goes after them: acceptors and sockets need it while they close.
  asio::io_context ioc;
  // Keeps ioc.run() from returning while no listener or connection has work pending.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::vector<std::thread> threads;

  // Guards the table alone; listeners are closed after it is released, so it is not held while a
  // listener's own mutex is taken.
  mutable std::mutex listenersMutex;
  std::map<std::string, std::shared_ptr<Listener>> listeners;

  std::mutex waitingMutex;
  std::unordered_map<std::uint64_t, Waiter> waiting;

  // One counter for all listeners, because their requests share the waiting table. The first id is
  // 0, so 0 is a valid request id.
  std::atomic<std::uint64_t> counter{0};

  void addWaiter(std::uint64_t id, Waiter waiter) {
    std::lock_guard lock(waitingMutex);
    waiting.emplace(id, std::move(waiter));
  }

  // Removes the waiter of `id`; whoever gets it answers the request.
  std::optional<Waiter> takeWaiter(std::uint64_t id) {
    // Finding and erasing under one lock lets a single caller win when respond() and giveUp() race
    // for the same id. The waiter is called by the caller, after the lock is gone.
    std::lock_guard lock(waitingMutex);
    auto it = waiting.find(id);
    if (it == waiting.end()) return std::nullopt;
    Waiter waiter = std::move(it->second);
    waiting.erase(it);
    return waiter;
  }

  SessionList::iterator enroll(const std::shared_ptr<Session>& session) {
    std::lock_guard lock(sessionsMutex);
    return sessions.insert(sessions.end(), session);
  }
  void leave(SessionList::iterator slot) {
    std::lock_guard lock(sessionsMutex);
    sessions.erase(slot);
  }

  void acceptNext(const std::shared_ptr<Listener>& listener);
  void acceptReady(const std::shared_ptr<Listener>& listener);
  void retryAccept(const std::shared_ptr<Listener>& listener);
  void admit(const std::shared_ptr<Listener>& listener, tcp::socket socket);
  bool makeRoom();
  void keepWithinBudget(Session& reader);
  // The open connections, oldest first. Taken under the lock and used after it: the last owner of
  // a connection may be such a copy, and a connection leaves the list when it ends.
  std::vector<std::shared_ptr<Session>> openSessions();
};

// One client connection: reads requests one after another, hands each to the consumer and
// writes its answer. Everything runs on the connection's strand.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The buffer holds only what the parser has not taken yet (a head, a chunk's size line, trailers),
  // so bounding it bounds them all, however the bytes arrive.
  Session(ServerState& impl, std::string mockId, tcp::socket socket)
      : impl_(impl),
        mockId_(std::move(mockId)),
        stream_(std::move(socket)),
        buffer_(impl.limits.maxHeadBytes),
        replyTimer_(stream_.get_executor()) {}

  ~Session() {
    release();
    if (slot_) impl_.leave(*slot_);
  }

  void start() {
    slot_ = impl_.enroll(shared_from_this());
    error_code ec;
    auto endpoint = stream_.socket().remote_endpoint(ec);
    remote_ = ec ? std::string() : remoteText(endpoint);
    readHead();
  }

  // Beyond the connection limit with every connection busy: the newest is told so.
  void refuse() {
    keepAlive_ = false;
    readFailed_ = true;
    write(plainText(http::status::service_unavailable, kBusy));
  }

  // Claims this connection for `letGo` while it waits for a head; false when it does not or is
  // claimed already.
  bool claimWaitingForHead() { return waitingForHead_ && claimFor(Claim::head); }
  // Claims this connection for `letGo` while it reads a body of at least `bytes`.
  bool claimHolding(std::size_t bytes) { return held_ >= bytes && held_ > 0 && claimFor(Claim::body); }
  std::size_t held() const { return held_; }
  bool claimed() const { return claim_ != Claim::none; }

  // Ends what the connection was claimed for, to make room: a wait for a head is closed, a body
  // being read is answered 503. A connection that has moved on since goes on.
  void letGo() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->claim_ == Claim::head ? self->waitingForHead_.load() : self->readingBody_)
        return self->stream_.socket().cancel();
      self->claim_ = Claim::none;
    });
  }

 private:
  void readHead() {
    waitingForHead_ = true;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(impl_.limits.maxHeadBytes, UINT32_MAX)));
    parser_->body_limit(impl_.limits.maxBodyBytes);
    stream_.expires_after(impl_.limits.readTimeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](error_code ec, std::size_t) { self->onHead(ec); });
  }

  void onHead(error_code ec) {
    waitingForHead_ = false;
    if (ec && claim_ == Claim::head) return close();
    if (ec) return onReadError(ec);
    const auto& head = parser_->get();
    if (head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue")) {
      continue_.emplace(http::status::continue_, head.version());
      http::async_write(stream_, *continue_, [self = shared_from_this()](error_code ec, std::size_t) {
        if (ec) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  // The body in parts, so that the bytes held count against the budget of all connections.
  void readBody() {
    readingBody_ = true;
    if (parser_->is_done()) return onBody({});
    http::async_read_some(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, std::size_t) { self->onBody(ec); });
  }

  void onBody(error_code ec) {
    if (ec && claim_ == Claim::body) return shed();
    if (ec) {
      readingBody_ = false;
      release();
      stream_.expires_never();
      return onReadError(ec);
    }
    if (!parser_->is_done()) {
      hold(parser_->get().body().capacity());
      impl_.keepWithinBudget(*this);
      if (claim_ == Claim::body) return shed();
      return readBody();
    }
    readingBody_ = false;
    release();
    stream_.expires_never();
    handleRequest(parser_->release());
  }

  // Answers 503 to the request whose body took the most of the budget, and lets go of it.
  void shed() {
    readingBody_ = false;
    release();
    stream_.expires_never();
    version_ = parser_->get().version();
    keepAlive_ = false;
    readFailed_ = true;
    write(plainText(http::status::service_unavailable, kBusy));
  }

  void hold(std::size_t bytes) {
    impl_.bufferedBytes += bytes;
    impl_.bufferedBytes -= held_.exchange(bytes);
  }
  void release() { impl_.bufferedBytes -= held_.exchange(0); }

  // A request that cannot be read completely: answer what can be answered, then close.
  void onReadError(error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || !parser_->got_some()) return close();
    keepAlive_ = false;
    readFailed_ = true;
    version_ = 11;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return write(plainText(http::status::request_header_fields_too_large, ""));
    if (ec == http::error::body_limit)
      return write(plainText(http::status::payload_too_large, "Body nicht lesbar: " + ec.message()));
    if (parser_->is_header_done()) {
      version_ = parser_->get().version();
      return write(plainText(http::status::bad_request, "Body nicht lesbar: " + ec.message()));
    }
    write(plainText(http::status::bad_request, ""));
  }

  void handleRequest(http::request<http::string_body> request) {
    version_ = request.version();
    keepAlive_ = request.keep_alive();
    isHead_ = request.method() == http::verb::head;

    MockRequestEvent event;
    event.mockId = mockId_;
    event.requestId = impl_.counter.fetch_add(1);
    event.method = std::string(request.method_string());
    std::tie(event.path, event.query) = splitTarget(sv(request.target()));
    // The parser lets raw bytes above 127 through in the target; the event is UTF-8 text.
    event.path = base::utf8Lossy(event.path);
    event.query = base::utf8Lossy(event.query);
    event.headers = groupedHeaders(request.base());
    event.body = base::utf8Lossy(request.body());
    event.remote = remote_;

    const std::uint64_t id = event.requestId;
    waitingId_ = id;
    std::weak_ptr<Session> weak = weak_from_this();
    impl_.addWaiter(id, [weak, id](MockReply reply) {
      if (auto self = weak.lock())
        asio::post(self->stream_.get_executor(),
                   [self, id, reply = std::move(reply)]() mutable { self->onReply(id, std::move(reply)); });
    });
    replyTimer_.expires_after(impl_.limits.replyTimeout);
    replyTimer_.async_wait([self = shared_from_this(), id](error_code ec) {
      if (!ec) self->giveUp(id, http::status::gateway_timeout, kNoAnswerInTime);
    });
    auto report = [weak, id](bool delivered) {
      if (delivered) return;
      if (auto self = weak.lock())
        asio::post(self->stream_.get_executor(),
                   [self, id] { self->giveUp(id, http::status::internal_server_error, kNotReady); });
    };
    try {
      impl_.consumer.deliver(event, report);
    } catch (...) {
      report(false);
    }
  }

  // Answers with the host's own error unless a reply took the request first.
  void giveUp(std::uint64_t id, http::status status, const char* message) {
    if (waitingId_ != id || !impl_.takeWaiter(id)) return;  // answered, or a reply is on its way
    waitingId_.reset();
    replyTimer_.cancel();
    write(plainText(status, message));
  }

  void onReply(std::uint64_t id, MockReply reply) {
    // respond() has already removed the waiter, so the id alone is compared here. Until this runs,
    // waitingId_ is still set, which is why giveUp() also asks the table.
    if (waitingId_ != id) return;
    waitingId_.reset();
    replyTimer_.cancel();
    write(buildResponse(std::move(reply)));
  }

  Response buildResponse(MockReply reply) {
    // 0 or 1000 becomes 200, while 150 is in range and is refused just below with a 500.
    unsigned status = reply.status >= 100 && reply.status <= 999 ? reply.status : 200;
    // A 1xx is interim: sent as the answer it would leave the client waiting for the real one.
    if (status < 200)
      return plainText(http::status::internal_server_error, "Ungültige Antwort: status " + std::to_string(status) +
                                                                " is not a final status");
    Response res;
    // Set before keep_alive() is asked below, since its default depends on the version: 1.1 stays
    // open, 1.0 closes unless a Connection header says otherwise.
    res.version(version_);
    res.result(status);
    for (auto& [name, value] : reply.headers) {
      if (!validHeaderName(name))
        return plainText(http::status::internal_server_error, "Ungültige Antwort: invalid HTTP header name");
      if (!validHeaderValue(value))
        return plainText(http::status::internal_server_error, "Ungültige Antwort: failed to parse header value");
      // insert, unlike set, keeps earlier fields of the same name, so a reply can carry several
      // Set-Cookie lines.
      res.insert(name, value);
    }
    // The reply's own Connection: close is kept; otherwise the client's wish holds.
    if (!res.keep_alive()) keepAlive_ = false;
    const bool ownFraming = res.count(http::field::content_length) || res.count(http::field::transfer_encoding);
    if (bodyForbidden(status)) {
      res.body().clear();
    } else if (!ownFraming) {
      // Set for HEAD as well: the client learns the length that GET would have sent, while the
      // body stays empty.
      res.content_length(reply.body.size());
      if (!isHead_) res.body() = std::move(reply.body);
    } else {
      if (!res.count(http::field::content_length) && !res.chunked()) keepAlive_ = false;  // ends with the close
      if (!isHead_) res.body() = std::move(reply.body);
    }
    return res;
  }

  void write(Response res) {
    res.version(version_);
    // Reached by the host's own error texts and by replies with their own framing: the length is
    // taken from the text before it is dropped.
    if (isHead_ && res.body().size()) {
      res.content_length(res.body().size());
      res.body().clear();
    } else if (!res.has_content_length() && !res.count(http::field::transfer_encoding) &&
               !bodyForbidden(res.result_int())) {
      res.content_length(res.body().size());
    }
    if (!res.count(http::field::date)) res.set(http::field::date, httpDate());
    res.keep_alive(keepAlive_);
    // async_write works on a reference, so the response must live in the session until the write
    // completes.
    response_ = std::move(res);
    stream_.expires_after(impl_.limits.readTimeout);
    http::async_write(stream_, response_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->stream_.expires_never();
      if (ec) return self->close();
      if (self->readFailed_) return self->lingerThenClose();
      if (!self->keepAlive_) return self->close();
      // Cleared here because a read error on the next request reaches write() without passing
      // handleRequest(), and its text would be dropped as if for HEAD.
      self->isHead_ = false;
      self->readHead();
    });
  }

  void close() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  // After an error answer the client may still be sending: read and drop what comes for a
  // short while, so that closing does not reset the connection before the answer is read.
  void lingerThenClose() {
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // With the default 60 s read time-out the limit is 2 s; with 100 ms it is 100 ms.
    lingerUntil_ = std::chrono::steady_clock::now() + std::min<std::chrono::milliseconds>(impl_.limits.readTimeout, 2s);
    drain();
  }

  void drain() {
    // The end is a fixed point in time, so a client that keeps sending cannot prolong it with each
    // read.
    if (std::chrono::steady_clock::now() >= lingerUntil_) return stream_.close();
    stream_.expires_at(lingerUntil_);
    stream_.async_read_some(asio::buffer(discard_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->stream_.close();
      self->drain();
    });
  }

  ServerState& impl_;
  std::string mockId_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  Response response_;
  asio::steady_timer replyTimer_;
  std::string remote_;
  std::optional<std::uint64_t> waitingId_;
  std::chrono::steady_clock::time_point lingerUntil_;
  std::array<char, 16 * 1024> discard_{};
  std::optional<SessionList::iterator> slot_;
  std::atomic<bool> waitingForHead_{false};  // also read by the thread that makes room
  bool readingBody_ = false;                 // only on the strand
  // Chosen to make room for another connection or body, by whichever thread saw the need.
  enum class Claim { none, head, body };
  std::atomic<Claim> claim_{Claim::none};
  bool claimFor(Claim what) {
    Claim expected = Claim::none;
    return claim_.compare_exchange_strong(expected, what);
  }
  std::atomic<std::size_t> held_{0};    // body bytes of the request being read
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool isHead_ = false;
  bool readFailed_ = false;  // the request was not read to its end
};

// Waits for a connection and takes it with accept4 (Asio's accept marks it close-on-exec only
// afterwards).
void ServerState::acceptNext(const std::shared_ptr<Listener>& listener) {
  std::lock_guard lock(listener->mutex);
  if (listener->stopped) return;
  listener->acceptor.async_wait(tcp::acceptor::wait_read, [this, listener](error_code ec) {
    if (ec == asio::error::operation_aborted) return;  // closed by stop
    if (ec) return retryAccept(listener);
    acceptReady(listener);
  });
}

void ServerState::acceptReady(const std::shared_ptr<Listener>& listener) {
  int fd = -1;
  {
    // Under the lock, so that stop cannot close the listener (and the number be reused) meanwhile.
    std::lock_guard lock(listener->mutex);
    if (listener->stopped) return;
    fd = ::accept4(listener->acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (fd < 0) {
    // Gone before it was taken (the client reset it), or interrupted: wait for the next one.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) return acceptNext(listener);
    return retryAccept(listener);  // e.g. out of descriptors: try again shortly
  }
  tcp::socket socket(asio::make_strand(ioc));
  error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  if (ec) ::close(fd);
  else admit(listener, std::move(socket));
  acceptNext(listener);
}

void ServerState::admit(const std::shared_ptr<Listener>& listener, tcp::socket socket) {
  auto session = std::make_shared<Session>(*this, listener->mockId, std::move(socket));
  if (makeRoom()) session->start();
  else session->refuse();
}

std::vector<std::shared_ptr<Session>> ServerState::openSessions() {
  std::vector<std::shared_ptr<Session>> open;
  std::lock_guard lock(sessionsMutex);
  open.reserve(sessions.size());
  for (const auto& weak : sessions)
    if (auto session = weak.lock()) open.push_back(std::move(session));
  return open;
}

// At the connection limit the oldest connection still waiting for a head (idle, or sending one
// slowly) gives way, so a flood of idle connections cannot keep a real request out.
bool ServerState::makeRoom() {
  {
    std::lock_guard lock(sessionsMutex);
    if (sessions.size() < maxConnections) return true;
  }
  for (const auto& session : openSessions()) {
    if (!session->claimWaitingForHead()) continue;
    session->letGo();
    return true;
  }
  return false;
}

// Over the budget, the request holding the most body bytes is answered 503 (`reader` sees its
// own claim when that is itself).
void ServerState::keepWithinBudget(Session& reader) {
  if (bufferedBytes <= limits.maxBufferedBytes) return;
  const auto open = openSessions();
  // The bytes of requests already claimed are as good as gone (their 503 is on its way, their
  // strand lets go of the bytes later): counting them would claim more, up to a normal request.
  std::size_t leaving = 0;
  std::size_t most = 0;
  for (const auto& session : open) {
    if (session->claimed())
      leaving += session->held();
    else
      most = std::max(most, session->held());
  }
  const std::size_t total = bufferedBytes;
  if (total - std::min(leaving, total) <= limits.maxBufferedBytes) return;
  for (const auto& session : open) {
    if (!session->claimHolding(most)) continue;
    if (session.get() != &reader) session->letGo();
    return;
  }
}

void ServerState::retryAccept(const std::shared_ptr<Listener>& listener) {
  // The pause avoids a busy loop while accepting keeps failing. The handler holds the timer, which
  // would otherwise be destroyed, and cancelled, at the end of this method.
  auto timer = std::make_shared<asio::steady_timer>(ioc, std::chrono::milliseconds(50));
  timer->async_wait([this, listener, timer](error_code) { acceptNext(listener); });
}

}  // namespace

struct MockServers::Impl : ServerState {
  using ServerState::ServerState;
};

MockServers::MockServers(MockConsumer& consumer, MockLimits limits)
    : impl_(std::make_unique<Impl>(consumer, limits)) {
  // hardware_concurrency() may return 0 when the count is unknown; max then still gives 2.
  unsigned count = limits.threads ? limits.threads : std::max(2u, std::thread::hardware_concurrency());
  // Must precede the threads: without pending work run() would return at once and they would end.
  impl_->work.emplace(impl_->ioc.get_executor());
  for (unsigned i = 0; i < count; ++i) {
    impl_->threads.emplace_back([impl = impl_.get()] {
      for (;;) {
        try {
          // After an exception run() can be called again without a restart, so the loop carries on
          // with the remaining handlers. A normal return means the context was stopped, and the
          // thread ends.
          impl->ioc.run();
          return;
        } catch (...) {
          // A failing handler must not take the listener threads down.
        }
      }
    });
  }
}

MockServers::~MockServers() {
  std::map<std::string, std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard lock(impl_->listenersMutex);
    listeners.swap(impl_->listeners);
  }
  for (auto& [id, listener] : listeners) listener->close();
  impl_->work.reset();
  // Handlers still queued are not run. The threads are joined before the waiters go, and the
  // sessions held by leftover handlers are destroyed with ioc, the last member of the state to go.
  impl_->ioc.stop();
  for (auto& thread : impl_->threads) thread.join();
  std::lock_guard lock(impl_->waitingMutex);
  impl_->waiting.clear();
}

StartResult MockServers::start(const std::string& mockId, std::uint16_t port, bool isPublic) {
  {
    std::lock_guard lock(impl_->listenersMutex);
    if (impl_->listeners.count(mockId)) return {std::nullopt, kAlreadyRunning};
  }
  auto listener = std::make_shared<Listener>(impl_->ioc, mockId);
  tcp::endpoint endpoint(isPublic ? asio::ip::address_v4::any() : asio::ip::address_v4::loopback(), port);
  error_code ec;
  const int fd = openListening(endpoint, ec);
  if (!ec) listener->acceptor.assign(endpoint.protocol(), fd, ec);
  if (ec && fd >= 0) ::close(fd);
  // Not blocking, so that a connection the client resets before it is taken cannot block accept4.
  if (!ec) listener->acceptor.non_blocking(true, ec);
  if (!ec) listener->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) listener->acceptor.bind(endpoint, ec);
  if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return {std::nullopt, "Port " + std::to_string(port) + " lässt sich nicht öffnen: " + ec.message(), ec.message()};
  auto bound = listener->acceptor.local_endpoint(ec);
  listener->port = ec ? port : bound.port();

  std::shared_ptr<Listener> replaced;
  {
    std::lock_guard lock(impl_->listenersMutex);
    auto& slot = impl_->listeners[mockId];
    replaced = std::exchange(slot, listener);
  }
  if (replaced) replaced->close();
  impl_->acceptNext(listener);
  return {listener->port, {}};
}

void MockServers::stop(const std::string& mockId) {
  std::shared_ptr<Listener> listener;
  {
    std::lock_guard lock(impl_->listenersMutex);
    auto it = impl_->listeners.find(mockId);
    if (it == impl_->listeners.end()) return;
    listener = std::move(it->second);
    impl_->listeners.erase(it);
  }
  listener->close();
}

std::map<std::string, std::uint16_t> MockServers::running() const {
  std::lock_guard lock(impl_->listenersMutex);
  std::map<std::string, std::uint16_t> out;
  // A listener's port is written before it enters the table and not changed later, so the table
  // lock is enough to read it.
  for (const auto& [id, listener] : impl_->listeners) out.emplace(id, listener->port);
  return out;
}

void MockServers::respond(std::uint64_t requestId, MockReply reply) {
  // The waiter merely posts to the session's strand, so the caller does not wait for the network.
  // Second or late replies find no waiter.
  if (auto waiter = impl_->takeWaiter(requestId)) (*waiter)(std::move(reply));
}

}  // namespace velmora::net::mock
