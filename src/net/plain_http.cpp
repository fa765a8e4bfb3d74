#include "net/plain_http.h"

#include "net/body_buffer.h"
#include "net/transport_error.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/message.hpp>
#include <brotli/decode.h>
#include <curl/curl.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

namespace velmora::net {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// libcurl's limits, so an answer fails here where it fails there.
constexpr std::size_t headerLineLimit = 100 * 1024;
constexpr std::size_t headerTotalLimit = 300 * 1024;

// A failure worded as libcurl words the same one: its code's text, then the detail.
TransportError curlLike(const std::string& url, CURLcode code, std::string detail) {
  TransportError::Kind kind = TransportError::Kind::other;
  if (code == CURLE_OPERATION_TIMEDOUT) kind = TransportError::Kind::timeout;
  if (code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_CONNECT) kind = TransportError::Kind::connect;
  if (code == CURLE_UNSUPPORTED_PROTOCOL) kind = TransportError::Kind::invalidRequest;
  TransportError error{kind, "error sending request for url (" + maskedUrl(url) + ")", {curl_easy_strerror(code)}};
  if (!detail.empty() && detail != error.causes.back()) error.causes.push_back(std::move(detail));
  return error;
}

TransportError bodyTooLarge(const std::string& url, std::uint64_t limit) {
  return {TransportError::Kind::other, "error sending request for url (" + maskedUrl(url) + ")",
          {"response body larger than " + sizeText(limit)}};
}

// ---- content decoding, as libcurl does it for the encodings it asks for ----

struct Decoded {
  std::string bytes;
  std::optional<std::string> error;  // libcurl's detail text
  bool tooLarge = false;
};

Decoded inflateBody(const std::string& in, int windowBits, std::uint64_t limit) {
  Decoded out;
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return {{}, "zlib could not be set up"};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  stream.avail_in = static_cast<uInt>(in.size());
  char chunk[16384];
  int code = Z_OK;
  while (code != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    code = inflate(&stream, Z_NO_FLUSH);
    if (code != Z_OK && code != Z_STREAM_END && !(code == Z_BUF_ERROR && stream.avail_in == 0)) {
      out.error = std::string("Error while processing content unencoding: ") + (stream.msg ? stream.msg : "invalid data");
      break;
    }
    out.bytes.append(chunk, sizeof chunk - stream.avail_out);
    if (out.bytes.size() > limit) {
      out.tooLarge = true;
      break;
    }
    if (code == Z_BUF_ERROR || (stream.avail_in == 0 && stream.avail_out != 0 && code != Z_STREAM_END)) break;
  }
  inflateEnd(&stream);
  return out;
}

Decoded unbrotli(const std::string& in, std::uint64_t limit) {
  Decoded out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return {{}, "brotli could not be set up"};
  const auto* next = reinterpret_cast<const uint8_t*>(in.data());
  std::size_t available = in.size();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t chunk[16384];
    uint8_t* to = chunk;
    std::size_t room = sizeof chunk;
    result = BrotliDecoderDecompressStream(state, &available, &next, &room, &to, nullptr);
    out.bytes.append(reinterpret_cast<char*>(chunk), sizeof chunk - room);
    if (out.bytes.size() > limit) {
      out.tooLarge = true;
      break;
    }
  }
  if (result == BROTLI_DECODER_RESULT_ERROR)
    out.error = std::string("Error while processing content unencoding: ") +
                BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  BrotliDecoderDestroyInstance(state);
  return out;
}

// One encoding of a Content-Encoding list; none for identity.
std::optional<Decoded> decodeOne(std::string_view name, const std::string& in, std::uint64_t limit) {
  if (name.empty() || sameHeaderName(name, "identity") || sameHeaderName(name, "none")) return std::nullopt;
  if (sameHeaderName(name, "gzip") || sameHeaderName(name, "x-gzip")) return inflateBody(in, 15 + 16, limit);
  if (sameHeaderName(name, "br")) return unbrotli(in, limit);
  if (sameHeaderName(name, "deflate")) {
    Decoded zlibForm = inflateBody(in, 15, limit);
    return zlibForm.error ? inflateBody(in, -15, limit) : zlibForm;  // some servers send raw deflate
  }
  return Decoded{{}, "Unrecognized content encoding type. libcurl understands deflate, gzip, br content encodings."};
}

// A response body gathered as libcurl's path gathers it (body_buffer.h), so a large one is never
// held twice while it arrives.
struct PiecedBody {
  using value_type = BodyBuffer;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, boost::system::error_code& error) { error = {}; }
    template <class Buffers>
    std::size_t put(const Buffers& buffers, boost::system::error_code& error) {
      std::size_t taken = 0;
      for (const auto buffer : boost::beast::buffers_range_ref(buffers)) {
        body_.append(static_cast<const char*>(buffer.data()), buffer.size());
        taken += buffer.size();
      }
      error = {};
      return taken;
    }
    void finish(boost::system::error_code& error) { error = {}; }

   private:
    value_type& body_;
  };
};

// ---- connections ----

struct Connection {
  // Room for a usual answer in one read (an empty buffer reads 512 bytes at a time).
  explicit Connection(asio::io_context& io) : socket(io) { buffer.reserve(16 * 1024); }
  tcp::socket socket;
  boost::beast::flat_buffer buffer;
  std::string origin;
  Clock::time_point lastUsed;
};

}  // namespace

struct PlainExchange;

struct PlainHttp::Loop {
  Loop(const Settings& settings, const Hop& hop) : settings(settings), hop(hop) {
    thread = std::thread([this] { io.run(); });
  }
  ~Loop() { stop(); }

  void stop() {
    work.reset();
    io.stop();
    if (thread.joinable()) thread.join();
  }

  const Settings& settings;
  const Hop& hop;
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread;
  std::atomic<unsigned> inFlight{0};
  // Only the loop's thread (and stop() after it ended) touches what follows.
  std::unordered_map<std::string, std::vector<std::shared_ptr<Connection>>> idle;
  // Every exchange from its send to its end, so stop() can answer those never run.
  std::mutex activeMutex;
  std::set<std::shared_ptr<PlainExchange>> active;  // guarded by activeMutex
  asio::steady_timer idleTimer{io};
  bool idleTimerArmed = false;
  std::optional<tcp::resolver> resolver;

  std::shared_ptr<Connection> takeIdle(const std::string& origin) {
    auto found = idle.find(origin);
    if (found == idle.end() || found->second.empty()) return nullptr;
    auto connection = std::move(found->second.back());
    found->second.pop_back();
    return connection;
  }

  void giveBack(std::shared_ptr<Connection> connection) {
    connection->lastUsed = Clock::now();
    idle[connection->origin].push_back(std::move(connection));
    if (!idleTimerArmed) armIdleTimer(settings.idleTimeout);
  }

  // Closes what sat unused for the idle time; waits again for the next one while any is left.
  void armIdleTimer(Clock::duration after) {
    idleTimerArmed = true;
    idleTimer.expires_after(after);
    idleTimer.async_wait([this](boost::system::error_code error) {
      idleTimerArmed = false;
      if (error) return;
      const auto now = Clock::now();
      std::optional<Clock::time_point> oldest;
      for (auto& [origin, list] : idle) {
        std::erase_if(list, [&](const std::shared_ptr<Connection>& c) { return now - c->lastUsed >= settings.idleTimeout; });
        for (const auto& c : list) oldest = oldest ? std::min(*oldest, c->lastUsed) : c->lastUsed;
      }
      if (oldest) armIdleTimer(*oldest + settings.idleTimeout - now);
    });
  }
};

namespace {

std::string requestHead(const PreparedRequest& request, const PlainTarget& target, const std::optional<std::string>& authorization,
                        const std::string& userAgent) {
  const Headers& headers = request.headers;
  std::string head;
  head.reserve(256);
  head.append(request.method).append(" ").append(target.target).append(" HTTP/1.1\r\nHost: ").append(target.hostHeader).append("\r\n");
  if (!hasHeader(headers, "User-Agent")) head.append("User-Agent: ").append(userAgent).append("\r\n");
  if (!hasHeader(headers, "Accept")) head.append("Accept: */*\r\n");
  if (!hasHeader(headers, "Accept-Encoding")) head.append("Accept-Encoding: gzip,deflate,br\r\n");
  for (const auto& [name, value] : headers) head.append(name).append(value.empty() ? ":" : ": ").append(value).append("\r\n");
  if (authorization) head.append("Authorization: ").append(*authorization).append("\r\n");
  // libcurl types a POST without a body as a form; with a body the client sends no made-up type.
  if (request.method == "POST" && !request.body && !hasHeader(headers, "Content-Type"))
    head.append("Content-Type: application/x-www-form-urlencoded\r\n");
  if (request.method != "HEAD" && (request.body || request.method == "POST"))
    head.append("Content-Length: ").append(std::to_string(request.body ? request.body->size() : 0)).append("\r\n");
  head.append("\r\n");
  return head;
}

}  // namespace

// One request from the first byte to the response (redirect hops are new exchanges).
struct PlainExchange : std::enable_shared_from_this<PlainExchange> {
  PlainExchange(PlainHttp::Loop& loop, PlainTarget target, PreparedRequest request, std::optional<std::string> authorization,
           std::string firstUrl, int redirectsLeft, SendDone done)
      : loop(loop),
        target(std::move(target)),
        request(std::move(request)),
        authorization(std::move(authorization)),
        firstUrl(std::move(firstUrl)),
        redirectsLeft(redirectsLeft),
        done(std::move(done)),
        timer(loop.io) {}

  PlainHttp::Loop& loop;
  PlainTarget target;
  PreparedRequest request;
  std::optional<std::string> authorization;
  std::string firstUrl;
  int redirectsLeft;
  SendDone done;
  asio::steady_timer timer;
  Clock::time_point started = Clock::now();
  std::shared_ptr<Connection> connection;
  bool reused = false;
  bool timedOut = false;
  std::string head;
  std::optional<http::response_parser<PiecedBody>> parser;

  std::string origin() const { return target.host + ":" + std::to_string(target.port); }

  void start() {
    head = requestHead(request, target, authorization, loop.settings.userAgent);
    if (request.timeoutMs > 0) {
      timer.expires_after(std::chrono::milliseconds(request.timeoutMs));
      timer.async_wait([self = shared_from_this()](boost::system::error_code error) {
        if (error || !self->done) return;
        self->timedOut = true;
        if (self->connection) self->connection->socket.close();
      });
    }
    connection = loop.takeIdle(origin());
    reused = connection != nullptr;
    if (connection) return write();
    connect();
  }

  void connect() {
    connection = std::make_shared<Connection>(loop.io);
    connection->origin = origin();
    boost::system::error_code parsed;
    const auto address = asio::ip::make_address(target.host, parsed);
    if (!parsed) {
      std::array<tcp::endpoint, 1> endpoints{tcp::endpoint(address, target.port)};
      return connectTo(endpoints);
    }
    if (!loop.resolver) loop.resolver.emplace(loop.io);
    loop.resolver->async_resolve(target.host, std::to_string(target.port),
                                 [self = shared_from_this()](boost::system::error_code error, tcp::resolver::results_type results) {
                                   if (self->timedOut) return self->fail(self->timeout());
                                   if (error || results.empty())
                                     return self->fail(curlLike(self->request.url, CURLE_COULDNT_RESOLVE_HOST,
                                                                "Could not resolve host: " + self->target.host));
                                   self->connectTo(results);
                                 });
  }

  template <class Endpoints>
  void connectTo(const Endpoints& endpoints) {
    asio::async_connect(connection->socket, endpoints, [self = shared_from_this()](boost::system::error_code error, const tcp::endpoint&) {
      if (self->timedOut) return self->fail(self->timeout());
      if (error) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - self->started).count();
        return self->fail(curlLike(self->request.url, CURLE_COULDNT_CONNECT,
                                   "Failed to connect to " + self->target.host + " port " + std::to_string(self->target.port) +
                                       " after " + std::to_string(ms) + " ms: " + curl_easy_strerror(CURLE_COULDNT_CONNECT)));
      }
      self->connection->socket.set_option(tcp::no_delay(true));
      self->write();
    });
  }

  void write() {
    std::array<asio::const_buffer, 2> buffers{asio::buffer(head), asio::buffer(std::string_view())};
    if (request.body && request.method != "HEAD") buffers[1] = asio::buffer(*request.body);
    asio::async_write(connection->socket, buffers, [self = shared_from_this()](boost::system::error_code error, std::size_t) {
      if (error) return self->broken(error, CURLE_SEND_ERROR, "Send failure: ");
      self->read();
    });
  }

  void read() {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(headerTotalLimit));
    parser->body_limit(loop.settings.maxBodyBytes);
    if (request.method == "HEAD") parser->skip(true);
    http::async_read_header(connection->socket, connection->buffer, *parser,
                            [self = shared_from_this()](boost::system::error_code error, std::size_t) { self->onHead(error); });
  }

  // The announced length is checked here: the parser's own limit lets a sized body through.
  void onHead(boost::system::error_code error) {
    if (error) return readFailed(error);
    if (parser->content_length() && *parser->content_length() > loop.settings.maxBodyBytes)
      return fail(bodyTooLarge(request.url, loop.settings.maxBodyBytes));
    if (parser->is_done()) return onResponse({});
    http::async_read(connection->socket, connection->buffer, *parser,
                     [self = shared_from_this()](boost::system::error_code error, std::size_t) { self->onResponse(error); });
  }

  void onResponse(boost::system::error_code error) {
    if (error) return readFailed(error);
    const int status = parser->get().result_int();
    if (status >= 100 && status < 200 && status != 101) return read();  // an interim answer: the real one follows
    RawResponse response;
    response.status = status;
    for (const auto& field : parser->get()) response.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    // Bytes beyond the answer, or a body a HEAD answer may still bring, would be read as the
    // next answer: such a connection is not used again.
    const bool keep = parser->keep_alive() && request.method != "HEAD" && connection->buffer.size() == 0;
    std::string body = parser->get().body().take();
    parser.reset();
    release(keep);
    if (status >= 300 && status < 400 && redirect(response)) return;
    if (auto error = decode(response, body)) return fail(std::move(*error));
    response.body = std::move(body);
    finish(std::move(response));
  }

  // Follows a Location as libcurl does; false when there is nothing to follow.
  bool redirect(const RawResponse& response) {
    auto location = std::find_if(response.headers.begin(), response.headers.end(),
                                 [](const auto& header) { return sameHeaderName(header.first, "Location"); });
    if (location == response.headers.end() || location->second.empty()) return false;
    if (redirectsLeft <= 0) {
      fail(curlLike(request.url, CURLE_TOO_MANY_REDIRECTS, "Maximum (10) redirects followed"));
      return true;
    }
    PreparedRequest next = request;
    const bool postLike = request.body.has_value() || request.method == "POST";
    // libcurl keeps a method it was told to send; it only drops the body (a POST becomes GET).
    const bool custom = request.method != (request.body ? "POST" : "GET") && request.method != "HEAD";
    const int status = response.status;
    if ((status == 301 || status == 302 || status == 303) && (postLike || (status == 303 && request.method != "GET" && request.method != "HEAD"))) {
      next.body.reset();
      if (!custom) next.method = request.method == "HEAD" ? "HEAD" : "GET";
    }
    if (next.timeoutMs > 0) {
      const auto spent = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
      next.timeoutMs = spent >= request.timeoutMs ? 1 : request.timeoutMs - spent;
    }
    auto finished = takeDone();
    loop.hop(std::move(next), location->second, authorization, firstUrl, redirectsLeft - 1, std::move(finished));
    return true;
  }

  std::optional<TransportError> decode(const RawResponse& response, std::string& body) const {
    if (body.empty()) return std::nullopt;
    std::vector<std::string> encodings;
    for (const auto& [name, value] : response.headers) {
      if (!sameHeaderName(name, "Content-Encoding")) continue;
      std::string_view list = value;
      while (!list.empty()) {
        auto comma = list.find(',');
        std::string_view one = list.substr(0, comma);
        while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) one.remove_prefix(1);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) one.remove_suffix(1);
        if (!one.empty()) encodings.emplace_back(one);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      }
    }
    for (auto it = encodings.rbegin(); it != encodings.rend(); ++it) {
      auto decoded = decodeOne(*it, body, loop.settings.maxBodyBytes);
      if (!decoded) continue;
      if (decoded->tooLarge) return bodyTooLarge(request.url, loop.settings.maxBodyBytes);
      if (decoded->error) return curlLike(request.url, CURLE_BAD_CONTENT_ENCODING, *decoded->error);
      body = std::move(decoded->bytes);
    }
    return std::nullopt;
  }

  void readFailed(boost::system::error_code error) {
    if (timedOut) return fail(timeout());
    namespace he = http;
    const bool nothing = !parser || !parser->got_some();
    if (error == he::error::body_limit) return fail(bodyTooLarge(request.url, loop.settings.maxBodyBytes));
    if (error == he::error::header_limit)
      return fail(curlLike(request.url, CURLE_RECV_ERROR, longLine() ? "response header line longer than " + sizeText(headerLineLimit) : "Too large response headers"));
    if (error == he::error::bad_chunk || error == he::error::bad_chunk_extension)
      return fail(curlLike(request.url, CURLE_RECV_ERROR, "Illegal or missing hexadecimal sequence in chunked-encoding"));
    if (error == he::error::partial_message || error == he::error::end_of_stream || error == asio::error::eof) {
      if (nothing) return broken(error, CURLE_GOT_NOTHING, "");
      return fail(curlLike(request.url, CURLE_PARTIAL_FILE, "transfer closed with outstanding read data remaining"));
    }
    if (error.category() == boost::system::error_code(he::error::bad_target).category()) {
      return fail(curlLike(request.url, CURLE_WEIRD_SERVER_REPLY, error.message()));
    }
    broken(error, CURLE_RECV_ERROR, "Recv failure: ");
  }

  // A reused connection the peer had closed in the meantime: once more on a new one, as
  // libcurl does, when nothing of an answer came.
  void broken(boost::system::error_code error, CURLcode code, const std::string& prefix) {
    if (timedOut) return fail(timeout());
    const bool nothing = !parser || !parser->got_some();
    drop();
    if (reused && nothing) {
      reused = false;
      parser.reset();
      return connect();
    }
    if (code == CURLE_GOT_NOTHING || (nothing && error == asio::error::eof)) return fail(curlLike(request.url, CURLE_GOT_NOTHING, "Empty reply from server"));
    fail(curlLike(request.url, code, prefix + error.message()));
  }

  bool longLine() const {
    if (!connection) return false;
    auto data = connection->buffer.cdata();
    std::string_view bytes(static_cast<const char*>(data.data()), data.size());
    std::size_t run = 0;
    for (char c : bytes) run = c == '\n' ? 0 : run + 1;
    return run > headerLineLimit;
  }

  TransportError timeout() const {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    return curlLike(request.url, CURLE_OPERATION_TIMEDOUT,
                    "Operation timed out after " + std::to_string(ms) + " milliseconds with 0 bytes received");
  }

  void release(bool keep) {
    if (keep && connection && connection->socket.is_open()) loop.giveBack(std::move(connection));
    drop();
  }

  void drop() {
    if (connection) {
      boost::system::error_code ignored;
      connection->socket.close(ignored);
    }
    connection.reset();
  }

  SendDone takeDone() {
    timer.cancel();
    {
      std::lock_guard lock(loop.activeMutex);
      loop.active.erase(shared_from_this());
    }
    return std::move(done);
  }

  void finish(SendResult result) {
    if (!done) return;
    auto callback = takeDone();
    callback(std::move(result));
  }
  void fail(TransportError error) {
    drop();
    finish(std::move(error));
  }
};

PlainHttp::PlainHttp(Settings settings, Hop hop) : settings_(std::move(settings)), hop_(std::move(hop)) {
  for (unsigned i = 0; i < std::max(settings_.loops, 1u); ++i) loops_.push_back(std::make_unique<Loop>(settings_, hop_));
}

PlainHttp::~PlainHttp() { stop(); }

void PlainHttp::stop() {
  for (auto& loop : loops_) loop->stop();
  for (auto& loop : loops_) {
    // After the thread ended: a callback that sends again meets a client that fails it at once.
    std::set<std::shared_ptr<PlainExchange>> pending;
    {
      std::lock_guard lock(loop->activeMutex);
      pending.swap(loop->active);
    }
    for (const auto& exchange : pending) exchange->finish(clientShutDown);
    loop->idle.clear();
  }
}

bool PlainHttp::takes(const PreparedRequest& request) {
  // Headers libcurl writes or acts on by itself, and a method it treats apart.
  static constexpr std::string_view own[] = {"Host", "Content-Length", "Transfer-Encoding", "Connection", "Expect",
                                             "TE", "Upgrade", "Keep-Alive", "Proxy-Connection"};
  if (request.method == "CONNECT") return false;
  return std::none_of(std::begin(own), std::end(own), [&](std::string_view name) { return hasHeader(request.headers, name); });
}

PlainHttp::Loop& PlainHttp::pickLoop() {
  const auto self = std::this_thread::get_id();
  Loop* best = loops_.front().get();
  for (const auto& loop : loops_) {
    if (loop->thread.get_id() == self) return *loop;
    if (loop->inFlight.load(std::memory_order_relaxed) < best->inFlight.load(std::memory_order_relaxed)) best = loop.get();
  }
  return *best;
}

void PlainHttp::send(PlainTarget target, PreparedRequest request, std::optional<std::string> authorization,
                     std::string firstUrl, int redirectsLeft, SendDone done) {
  Loop& loop = pickLoop();
  loop.inFlight.fetch_add(1, std::memory_order_relaxed);
  SendDone counted = [&loop, done = std::move(done)](SendResult result) {
    loop.inFlight.fetch_sub(1, std::memory_order_relaxed);
    done(std::move(result));
  };
  auto exchange = std::make_shared<PlainExchange>(loop, std::move(target), std::move(request), std::move(authorization),
                                             std::move(firstUrl), redirectsLeft, std::move(counted));
  {
    std::lock_guard lock(loop.activeMutex);
    loop.active.insert(exchange);
  }
  asio::post(loop.io, [exchange] { exchange->start(); });
}

}  // namespace velmora::net
