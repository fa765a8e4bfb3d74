#include "net/http_client.h"

#include "base/app_info.h"
#include "net/body_buffer.h"
#include "net/http_request.h"
#include "net/plain_http.h"
#include "net/transport_error.h"

#include <curl/curl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora::net {
namespace {

constexpr long maxRedirects = 10;

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The upper-case variable wins over the lower-case one, as other HTTP clients do it.
std::string envEither(const char* upper, const char* lower) {
  std::string value = envValue(upper);
  return value.empty() ? envValue(lower) : value;
}

// Proxies as the environment names them, read once when the client is built.
struct ProxySettings {
  std::string http;
  std::string https;
  std::string all;
  std::string noProxy;

  static ProxySettings fromEnvironment() {
    ProxySettings settings;
    // Inside a CGI script HTTP_PROXY can be set by the caller's Proxy header ("httpoxy").
    if (std::getenv("REQUEST_METHOD") == nullptr) settings.http = envEither("HTTP_PROXY", "http_proxy");
    settings.https = envEither("HTTPS_PROXY", "https_proxy");
    settings.all = envEither("ALL_PROXY", "all_proxy");
    settings.noProxy = envEither("NO_PROXY", "no_proxy");
    return settings;
  }

  std::string forScheme(std::string_view scheme) const {
    const std::string& specific = scheme == "https" ? https : http;
    return specific.empty() ? all : specific;
  }
};

// Trust locations added to the system store (OpenSSL's own variables; libcurl ignores them).
struct ExtraTrust {
  std::string file = envValue("SSL_CERT_FILE");
  std::string dir = envValue("SSL_CERT_DIR");
};

CURLcode addExtraTrust(CURL*, void* sslContext, void* data) {
  const auto& trust = *static_cast<const ExtraTrust*>(data);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!trust.file.empty()) X509_STORE_load_file(store, trust.file.c_str());
  if (!trust.dir.empty()) {
    // SSL_CERT_DIR may list several folders, as OpenSSL reads it.
    std::string_view dirs = trust.dir;
    while (!dirs.empty()) {
      auto end = dirs.find(':');
      std::string one(dirs.substr(0, end));
      if (!one.empty()) X509_STORE_load_path(store, one.c_str());
      dirs = end == std::string_view::npos ? std::string_view{} : dirs.substr(end + 1);
    }
  }
  return CURLE_OK;
}

bool isValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 32 && c != '\t') || c == 127;
  });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// An absolute http(s) address, parsed once and handed to curl as it is.
struct Address {
  ParsedUrl url;
  std::string scheme;
};

std::string urlPart(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return "";
  std::string out = value;
  curl_free(value);
  return out;
}

// Spaces, quotes, angle brackets and non-ASCII bytes in a path or query are sent
// percent-encoded, as browsers do; "%" stays, so encoded input is kept as it is.
std::string percentEncode(std::string_view text, std::string_view extra) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= ' ' || c >= 0x7F || extra.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The bytes either encoding below escapes; an address without any is sent as curl parsed it.
bool needsEscapes(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= ' ' || c >= 0x7F || std::string_view("\"<>`{}'").find(ch) != std::string_view::npos;
  });
}

std::variant<Address, TransportError> parseAddress(const std::string& url) {
  auto invalid = [&url](std::string cause) {
    return invalidRequest("builder error for url (" + maskedUrl(url) + ")", std::move(cause));
  };
  ParsedUrl parsed(curl_url());
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (code != CURLUE_OK) return invalid(curl_url_strerror(code));
  std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return invalid("URL scheme is not allowed");
  if (!needsEscapes(url)) return Address{std::move(parsed), std::move(scheme)};
  std::string path = percentEncode(urlPart(parsed.get(), CURLUPART_PATH), "\"<>`{}");
  std::string query = percentEncode(urlPart(parsed.get(), CURLUPART_QUERY), "\"<>'");
  curl_url_set(parsed.get(), CURLUPART_PATH, path.c_str(), 0);
  curl_url_set(parsed.get(), CURLUPART_QUERY, query.empty() ? nullptr : query.c_str(), 0);
  return Address{std::move(parsed), std::move(scheme)};
}

std::optional<TransportError> checkHeaders(const Headers& headers, const std::optional<std::string>& authorization) {
  for (const auto& [name, value] : headers) {
    if (!isHttpToken(name)) return invalidRequest("builder error", "invalid HTTP header name");
    if (!isValidHeaderValue(value)) return invalidRequest("builder error", "failed to parse header value");
  }
  if (authorization && !isValidHeaderValue(*authorization))
    return invalidRequest("builder error", "failed to parse header value");
  return std::nullopt;
}

// curl sends "Name:" as "remove this header"; an empty value is written "Name;".
std::string headerLine(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

// What one finished curl code means to the user, and which kind of failure it is.
TransportError::Kind kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return TransportError::Kind::timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_PROXY:
      return TransportError::Kind::connect;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
      return TransportError::Kind::invalidRequest;
    default: return TransportError::Kind::other;
  }
}

}  // namespace

// One request in flight: the easy handle and everything it points into.
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;


struct Transfer {
  EasyHandle easy;
  std::unique_ptr<curl_slist, SlistDeleter> headerList;
  PreparedRequest request;
  RawResponse response;  // its body stays empty until the end: the bytes gather in `body`
  BodyBuffer body;
  SendDone done;
  ParsedUrl address;
  std::uint64_t maxBodyBytes = defaultMaxBodyBytes;
  bool bodyTooLarge = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  // Returning less than was given makes curl end the transfer with a write error.
  static size_t onBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    std::size_t bytes = size * count;
    if (transfer.body.size() + bytes > transfer.maxBodyBytes) {
      transfer.bodyTooLarge = true;
      return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
  }

  // Header lines of every response arrive here (redirect hops, 1xx, a proxy's CONNECT
  // answer); a status line starts a new response, so only the last one stays.
  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto& headers = transfer.response.headers;
    if (line.starts_with("HTTP/")) {
      headers.clear();
      transfer.body.clear();
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
      headers.back().second += " " + std::string(trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
    }
    return size * count;
  }

  static std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  }
};

struct HttpClient::Impl {
  Options options;
  ProxySettings proxies = ProxySettings::fromEnvironment();
  ExtraTrust trust;
  CURLM* multi = nullptr;
  // The event thread waits on epoll for the sockets curl names and for `wakeup`, and lets
  // curl act on exactly the socket that is ready (no scan over every transfer).
  int epoll = -1;
  int wakeup = -1;  // eventfd: new requests or shutdown
  std::optional<std::chrono::steady_clock::time_point> timerDue;  // curl's timer
  // Sockets curl named, with the events registered in `epoll` (0: not in it); parked: a
  // connection socket curl no longer watches (see onSocket). Connection sockets are known
  // from their opening to their closing, so no number outlives its socket here. Only the
  // event thread (and the destructor after it).
  struct Watch {
    std::uint32_t events = 0;
    bool parked = false;
    bool connection = false;
  };
  std::unordered_map<curl_socket_t, Watch> watched;
  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> incoming;  // guarded by mutex
  // Finished easy handles, reset, kept for the next sends: a fresh handle allocates its
  // buffers anew and their release makes the allocator hand memory back to the system.
  std::vector<EasyHandle> spareHandles;  // guarded by mutex
  // The address this loop parsed last: the users of a load test send the same one again
  // and again, and a copy of the parsed form costs less than parsing. Guarded by mutex.
  struct LastAddress {
    std::string url;
    ParsedUrl parsed;
    std::string scheme;
  } lastAddress;
  static constexpr std::size_t maxSpareHandles = 256;
  std::map<CURL*, std::unique_ptr<Transfer>> active;  // only touched by the event thread
  std::atomic<bool> stopping{false};
  std::atomic<unsigned> inFlight{0};  // sends queued or running on this loop
  std::thread thread;

  explicit Impl(Options chosen) : options(chosen) {
    static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (global != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    epoll = ::epoll_create1(EPOLL_CLOEXEC);
    wakeup = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll < 0 || wakeup < 0) {
      closeDescriptors();
      throw std::runtime_error("epoll could not be set up");
    }
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeup;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, wakeup, &event);
    multi = newMulti();
    if (!multi) {
      closeDescriptors();
      throw std::runtime_error("curl_multi_init failed");
    }
    thread = std::thread([this] { run(); });
  }

  void closeDescriptors() {
    if (epoll >= 0) ::close(epoll);
    if (wakeup >= 0) ::close(wakeup);
  }

  void wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeup, &one, sizeof one);
  }

  // A pooled connection goes from one transfer to the next with a REMOVE and a new watch in
  // between; the socket stays in epoll meanwhile (parked), so a reused connection costs no
  // system call when it asks for the same events again. An event on a parked socket (the
  // server closed it) takes it out, so it cannot fire again and again. A socket curl closed
  // while parked has left epoll by itself; its number may come back, so a failed call is
  // retried as the other one.
  static int onSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
    auto& impl = *static_cast<Impl*>(self);
    auto it = impl.watched.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (it == impl.watched.end()) return 0;
      if (it->second.connection && it->second.events != 0) {
        it->second.parked = true;
        return 0;
      }
      impl.leaveEpoll(it->second, socket);
      if (!it->second.connection) impl.watched.erase(it);
      return 0;
    }
    if (it == impl.watched.end()) it = impl.watched.try_emplace(socket).first;
    Watch& watch = it->second;
    watch.parked = false;
    const std::uint32_t events = (what & CURL_POLL_IN ? EPOLLIN : 0u) | (what & CURL_POLL_OUT ? EPOLLOUT : 0u);
    if (watch.events == events) return 0;
    epoll_event event{};
    event.events = events;
    event.data.fd = socket;
    const bool registered = watch.events != 0;
    // A socket number that left epoll unseen (closed and taken again) takes the other call.
    if (::epoll_ctl(impl.epoll, registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0)
      ::epoll_ctl(impl.epoll, registered ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, socket, &event);
    watch.events = events;
    return 0;
  }

  void leaveEpoll(Watch& watch, curl_socket_t socket) const {
    if (watch.events != 0) ::epoll_ctl(epoll, EPOLL_CTL_DEL, socket, nullptr);
    watch.events = 0;
    watch.parked = false;
  }

  // Connection sockets are opened and closed here, so their numbers are known exactly.
  static curl_socket_t onOpen(void* self, curlsocktype, curl_sockaddr* address) {
    auto& impl = *static_cast<Impl*>(self);
    // Close-on-exec, so no process the engine starts holds a connection open.
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (socket != CURL_SOCKET_BAD) impl.watched.insert_or_assign(socket, Watch{0, false, true});
    return socket;
  }

  static int onClose(void* self, curl_socket_t socket) {
    auto& impl = *static_cast<Impl*>(self);
    if (auto it = impl.watched.find(socket); it != impl.watched.end()) {
      impl.leaveEpoll(it->second, socket);
      impl.watched.erase(it);
    }
    return ::close(socket);
  }

  // True for a parked socket: it leaves epoll here (the server closed it, or sent what
  // nobody asked for) instead of going to curl, which looks at it again before reuse.
  bool unpark(int fd) {
    auto it = watched.find(fd);
    if (it == watched.end() || !it->second.parked) return false;
    leaveEpoll(it->second, fd);
    return true;
  }

  static int onTimer(CURLM*, long timeoutMs, void* self) {
    auto& impl = *static_cast<Impl*>(self);
    if (timeoutMs < 0) impl.timerDue.reset();
    else impl.timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
  }

  CURLM* newMulti() {
    CURLM* fresh = curl_multi_init();
    if (!fresh) return nullptr;
    curl_multi_setopt(fresh, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(fresh, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(fresh, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(fresh, CURLMOPT_TIMERDATA, this);
    if (options.maxIdleConnections > 0) curl_multi_setopt(fresh, CURLMOPT_MAXCONNECTS, options.maxIdleConnections);
    curl_multi_setopt(fresh, CURLMOPT_PIPELINING, options.http1Only ? CURLPIPE_NOTHING : CURLPIPE_MULTIPLEX);
    return fresh;
  }

  // curl drops a connection older than the idle time only when it looks for one to reuse;
  // after that long without any transfer every pooled connection is idle, so a fresh
  // multi handle closes them all.
  void closeIdleConnections(std::chrono::steady_clock::time_point lastActive) {
    if (!active.empty() || std::chrono::steady_clock::now() - lastActive < options.idleTimeout) return;
    std::lock_guard lock(mutex);
    if (!incoming.empty()) return;
    CURLM* fresh = newMulti();
    if (!fresh) return;
    curl_multi_cleanup(multi);  // closes the pooled sockets, which leaves epoll by itself
    watched.clear();
    multi = fresh;
    timerDue.reset();
  }

  ~Impl() {
    stop();
    failPending();
    curl_multi_cleanup(multi);
    closeDescriptors();
  }

  // After the thread ended. A callback may still queue a send here; it is failed as well.
  void failPending() {
    for (auto& [easy, transfer] : active) {
      curl_multi_remove_handle(multi, easy);
      fail(*transfer, clientShutDown);
    }
    active.clear();
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> batch;
      {
        std::lock_guard lock(mutex);
        batch.swap(incoming);
      }
      if (batch.empty()) break;
      for (auto& transfer : batch) fail(*transfer, clientShutDown);
    }
  }

  void stop() {
    stopping = true;
    wake();
    if (thread.joinable()) thread.join();
  }

  static void fail(Transfer& transfer, TransportError error) {
    auto done = std::move(transfer.done);
    if (done) done(std::move(error));
  }

  // What every request of this loop shares, set once per handle.
  void configureHandle(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, maxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    static const std::string userAgent = std::string(app::productName) + "/" + std::string(app::version);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, options.http1Only ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_2TLS);
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addExtraTrust);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &trust);
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(options.idleTimeout.count()));
    // Stops a body announced too long before it arrives; onBody bounds the decoded one.
    if (options.maxBodyBytes <= static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))
      curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Transfer::onBody);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpen);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, onClose);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  }

  // What differs per request; every option here is set each time, so nothing of the request
  // before stays on a reused handle.
  void configure(Transfer& transfer, const std::string& scheme, const std::optional<std::string>& authorization,
                 long redirectsLeft) {
    CURL* easy = transfer.easy.get();
    const PreparedRequest& request = transfer.request;
    curl_easy_setopt(easy, CURLOPT_CURLU, transfer.address.get());
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, redirectsLeft);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    // Without the request's own Accept-Encoding: ours; with it: decode whatever comes.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, hasHeader(request.headers, "Accept-Encoding") ? "" : "gzip,deflate,br");
    // A time-out beyond what curl can hold is as good as none, not a negative one.
    const bool timed = request.timeoutMs > 0 && request.timeoutMs <= static_cast<std::uint64_t>(std::numeric_limits<long>::max());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timed ? static_cast<long>(request.timeoutMs) : 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, proxies.forScheme(scheme).c_str());
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxies.noProxy.empty() ? nullptr : proxies.noProxy.c_str());
    transfer.maxBodyBytes = options.maxBodyBytes;
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
    setMethodAndBody(transfer);
    setHeaders(transfer, authorization);
  }

  static void setMethodAndBody(Transfer& transfer) {
    CURL* easy = transfer.easy.get();
    const PreparedRequest& request = transfer.request;
    // Back to a plain GET first (a null body alone would mean POST to curl).
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{-1});
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (request.method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
      return;
    }
    if (request.body) {
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    } else if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    }
    bool defaultMethod = request.method == (request.body ? "POST" : "GET");
    if (!defaultMethod) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  static void setHeaders(Transfer& transfer, const std::optional<std::string>& authorization) {
    curl_slist* list = nullptr;
    auto append = [&list](const std::string& line) {
      curl_slist* next = curl_slist_append(list, line.c_str());
      if (!next) throw std::bad_alloc();
      list = next;
    };
    const Headers& headers = transfer.request.headers;
    for (const auto& [name, value] : headers) append(headerLine(name, value));
    if (authorization) append(headerLine("Authorization", *authorization));
    // curl would otherwise add a form content type to bodies and wait for 100-continue.
    if (transfer.request.body && !hasHeader(headers, "Content-Type")) append("Content-Type:");
    if (!hasHeader(headers, "Expect")) append("Expect:");
    transfer.headerList.reset(list);
    curl_easy_setopt(transfer.easy.get(), CURLOPT_HTTPHEADER, list);
  }

  void enqueue(std::unique_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mutex);
      incoming.push_back(std::move(transfer));
    }
    // A send started from a callback is picked up before the thread waits again.
    if (std::this_thread::get_id() != thread.get_id()) wake();
  }

  std::variant<Address, TransportError> parse(const std::string& url) {
    {
      std::lock_guard lock(mutex);
      if (lastAddress.parsed && lastAddress.url == url)
        if (ParsedUrl copy(curl_url_dup(lastAddress.parsed.get())); copy) return Address{std::move(copy), lastAddress.scheme};
    }
    auto address = parseAddress(url);
    if (auto* parsed = std::get_if<Address>(&address)) {
      ParsedUrl copy(curl_url_dup(parsed->url.get()));
      std::lock_guard lock(mutex);
      lastAddress = {url, std::move(copy), parsed->scheme};
    }
    return address;
  }

  EasyHandle takeHandle() {
    {
      std::lock_guard lock(mutex);
      if (!spareHandles.empty()) {
        EasyHandle easy = std::move(spareHandles.back());
        spareHandles.pop_back();
        return easy;
      }
    }
    EasyHandle fresh(curl_easy_init());
    if (fresh) configureHandle(fresh.get());
    return fresh;
  }

  // Only for a handle already removed from the multi handle. It keeps the shared options
  // and its buffers (a reset and setting them all again cost more than the request's own);
  // what points into the finished transfer is dropped, configure() sets the rest anew.
  void returnHandle(EasyHandle easy) {
    CURL* handle = easy.get();
    for (const CURLoption pointer : {CURLOPT_CURLU, CURLOPT_ERRORBUFFER, CURLOPT_WRITEDATA, CURLOPT_HEADERDATA,
                                     CURLOPT_PRIVATE, CURLOPT_HTTPHEADER, CURLOPT_POSTFIELDS})
      curl_easy_setopt(handle, pointer, nullptr);
    std::lock_guard lock(mutex);
    if (spareHandles.size() < maxSpareHandles) spareHandles.push_back(std::move(easy));
  }

  void run() {
    auto lastActive = std::chrono::steady_clock::now();
    bool pooled = false;  // connections may sit in the cache
    epoll_event events[64];
    while (!stopping) {
      addIncoming();
      runDueTimer();
      finishDone();
      if (!active.empty()) {
        lastActive = std::chrono::steady_clock::now();
        pooled = true;
      } else if (pooled) {
        closeIdleConnections(lastActive);
        pooled = std::chrono::steady_clock::now() - lastActive < options.idleTimeout;
      }
      int ready = ::epoll_wait(epoll, events, 64, hasIncoming() ? 0 : waitMs());
      int running = 0;
      for (int i = 0; i < ready; ++i) {
        int fd = events[i].data.fd;
        if (fd == wakeup) {
          std::uint64_t count = 0;
          [[maybe_unused]] auto read = ::read(wakeup, &count, sizeof count);
          continue;
        }
        if (unpark(fd)) continue;
        int flags = (events[i].events & EPOLLIN ? CURL_CSELECT_IN : 0) |
                    (events[i].events & EPOLLOUT ? CURL_CSELECT_OUT : 0) |
                    (events[i].events & (EPOLLERR | EPOLLHUP) ? CURL_CSELECT_ERR : 0);
        curl_multi_socket_action(multi, fd, flags, &running);
      }
      finishDone();
    }
  }

  bool hasIncoming() {
    std::lock_guard lock(mutex);
    return !incoming.empty();
  }

  // Until curl's timer is due, at most a second (the idle check needs a tick).
  int waitMs() const {
    if (!timerDue) return 1000;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*timerDue - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1000));
  }

  void runDueTimer() {
    if (!timerDue || std::chrono::steady_clock::now() < *timerDue) return;
    timerDue.reset();
    int running = 0;
    curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
  }

  void addIncoming() {
    std::deque<std::unique_ptr<Transfer>> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(incoming);
    }
    for (auto& transfer : batch) {
      CURL* easy = transfer->easy.get();
      if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
        fail(*transfer, {TransportError::Kind::other, "error sending request for url (" + maskedUrl(transfer->request.url) + ")",
                         {"could not start the transfer"}});
        continue;
      }
      active.emplace(easy, std::move(transfer));
    }
  }

  void finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      CURLcode code = message->data.result;
      auto it = active.find(easy);
      if (it == active.end()) continue;
      std::unique_ptr<Transfer> transfer = std::move(it->second);
      active.erase(it);
      curl_multi_remove_handle(multi, easy);
      complete(*transfer, code);
    }
  }

  // The handle goes back to the spares before `done` runs, so a send from the callback reuses it.
  void complete(Transfer& transfer, CURLcode code) {
    auto done = std::move(transfer.done);
    SendResult result = outcome(transfer, code);
    returnHandle(std::move(transfer.easy));
    done(std::move(result));
  }

  SendResult outcome(Transfer& transfer, CURLcode code) const {
    if (code != CURLE_OK) return describe(transfer, code);
    long status = 0;
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    transfer.response.body = transfer.body.take();
    return std::move(transfer.response);
  }

  TransportError describe(Transfer& transfer, CURLcode code) const {
    TransportError error{kindOf(code), "error sending request for url (" + maskedUrl(transfer.request.url) + ")", {}};
    if (transfer.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
      error.causes.push_back("response body larger than " + sizeText(options.maxBodyBytes));
      return error;
    }
    // curl says "Out of memory" when one header line outgrows its buffer.
    if (code == CURLE_OUT_OF_MEMORY && transfer.response.body.empty()) {
      error.causes.push_back("response header line longer than " + sizeText(CURL_MAX_HTTP_HEADER));
      return error;
    }
    error.causes.emplace_back(curl_easy_strerror(code));
    std::string detail = transfer.errorBuffer;
    if (!detail.empty() && detail != error.causes.back()) error.causes.push_back(detail);
    if (code == CURLE_PEER_FAILED_VERIFICATION) {
      long verify = X509_V_OK;
      curl_easy_getinfo(transfer.easy.get(), CURLINFO_SSL_VERIFYRESULT, &verify);
      // curl checks the host name itself after OpenSSL accepted the chain.
      bool nameMismatch = detail.find("host name") != std::string::npos;
      std::string reason = nameMismatch ? "NotValidForName" : certificateReason(verify);
      error.causes.push_back("invalid peer certificate: " + reason);
    }
    return error;
  }
};

std::variant<std::string, TransportError> requestTarget(const std::string& url) {
  auto address = parseAddress(url);
  if (auto* error = std::get_if<TransportError>(&address)) return std::move(*error);
  auto* parsed = std::get_if<Address>(&address);
  std::string target = urlPart(parsed->url.get(), CURLUPART_PATH);
  if (target.empty()) target = "/";
  if (std::string query = urlPart(parsed->url.get(), CURLUPART_QUERY); !query.empty()) target += "?" + query;
  return target;
}

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options) {
  unsigned threads = options.eventThreads;
  if (threads == 0) threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned i = 0; i < threads; ++i) loops_.push_back(std::make_unique<Impl>(options));
  if (options.plainHttp) {
    static const std::string userAgent = std::string(app::productName) + "/" + std::string(app::version);
    proxied_ = !loops_.front()->proxies.forScheme("http").empty();
    plain_ = std::make_unique<PlainHttp>(PlainHttp::Settings{threads, options.idleTimeout, options.maxBodyBytes, userAgent},
                                         [this](PreparedRequest next, const std::string& location, std::optional<std::string> authorization,
                                                const std::string& firstUrl, int redirectsLeft, SendDone done) {
                                           hop(std::move(next), location, std::move(authorization), firstUrl, redirectsLeft,
                                               std::move(done));
                                         });
  }
}

// All threads stop before any pending send is failed, so a callback that sends again meets a
// client that fails it at once instead of a loop that will never run it.
HttpClient::~HttpClient() {
  closing_ = true;
  for (auto& loop : loops_) loop->stop();
  if (plain_) plain_->stop();
  for (auto& loop : loops_) loop->failPending();
}

HttpClient::Impl& HttpClient::pickLoop() {
  auto self = std::this_thread::get_id();
  Impl* best = loops_.front().get();
  for (const auto& loop : loops_) {
    if (loop->thread.get_id() == self) return *loop;
    if (loop->inFlight.load(std::memory_order_relaxed) < best->inFlight.load(std::memory_order_relaxed))
      best = loop.get();
  }
  return *best;
}

void HttpClient::send(PreparedRequest request, std::optional<std::string> authorization, SendDone done) {
  std::string firstUrl = request.url;
  route(std::move(request), std::move(authorization), std::move(firstUrl), maxRedirects, std::move(done));
}

namespace {

// What the lean path needs of an address it may take: plain http, no user information.
std::optional<PlainTarget> plainTarget(CURLU* url) {
  if (!urlPart(url, CURLUPART_USER).empty() || !urlPart(url, CURLUPART_PASSWORD).empty()) return std::nullopt;
  PlainTarget target;
  target.host = urlPart(url, CURLUPART_HOST);
  if (target.host.empty()) return std::nullopt;
  target.hostHeader = target.host;
  if (target.host.front() == '[') target.host = target.host.substr(1, target.host.size() - 2);
  if (std::string port = urlPart(url, CURLUPART_PORT); !port.empty()) {
    target.port = static_cast<std::uint16_t>(std::stoul(port));
    target.hostHeader += ":" + port;
  }
  target.target = urlPart(url, CURLUPART_PATH);
  if (target.target.empty()) target.target = "/";
  if (std::string query = urlPart(url, CURLUPART_QUERY); !query.empty()) target.target += "?" + query;
  return target;
}

// Scheme, host and port: where libcurl stops sending credentials it was given for the first.
std::string originOf(const std::string& url) {
  ParsedUrl parsed(curl_url());
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE) != CURLUE_OK) return url;
  char* port = nullptr;
  curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  std::string host = urlPart(parsed.get(), CURLUPART_HOST);
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string origin = urlPart(parsed.get(), CURLUPART_SCHEME) + "://" + host + ":" +
                       (port ? port : "");
  curl_free(port);
  return origin;
}

// The lean path's target of an address, or none when libcurl sends it (or reports it bad).
// The users of a load test send the same address again and again: the last one is kept per
// thread, so repeating it costs no parsing and no lock.
std::optional<PlainTarget> plainTargetOf(const std::string& url) {
  thread_local std::string lastUrl;
  thread_local std::optional<PlainTarget> last;
  if (url == lastUrl) return last;
  last.reset();
  auto address = parseAddress(url);
  if (auto* parsed = std::get_if<Address>(&address); parsed && parsed->scheme == "http") last = plainTarget(parsed->url.get());
  lastUrl = url;
  return last;
}

}  // namespace

void HttpClient::route(PreparedRequest request, std::optional<std::string> authorization, std::string firstUrl,
                       int redirectsLeft, SendDone done) {
  if (closing_) {
    done(clientShutDown);
    return;
  }
  if (plain_ && !proxied_ && PlainHttp::takes(request))
    if (auto target = plainTargetOf(request.url)) {
      if (auto error = checkHeaders(request.headers, authorization)) return done(std::move(*error));
      plain_->send(std::move(*target), std::move(request), std::move(authorization), std::move(firstUrl), redirectsLeft,
                   std::move(done));
      return;
    }
  Impl& loop = pickLoop();
  auto address = loop.parse(request.url);
  if (auto* error = std::get_if<TransportError>(&address)) {
    done(std::move(*error));
    return;
  }
  if (auto error = checkHeaders(request.headers, authorization)) {
    done(std::move(*error));
    return;
  }
  auto& parsed = std::get<Address>(address);
  auto transfer = std::make_unique<Transfer>();
  transfer->easy = loop.takeHandle();
  if (!transfer->easy) {
    done(TransportError{TransportError::Kind::other, "could not create a transfer", {}});
    return;
  }
  transfer->address = std::move(parsed.url);
  transfer->request = std::move(request);
  loop.inFlight.fetch_add(1, std::memory_order_relaxed);
  transfer->done = [&loop, done = std::move(done)](SendResult result) {
    loop.inFlight.fetch_sub(1, std::memory_order_relaxed);
    done(std::move(result));
  };
  loop.configure(*transfer, parsed.scheme, authorization, redirectsLeft);
  loop.enqueue(std::move(transfer));
}

// A redirect the lean path received, resolved and checked as libcurl does it.
void HttpClient::hop(PreparedRequest next, const std::string& location, std::optional<std::string> authorization,
                     const std::string& firstUrl, int redirectsLeft, SendDone done) {
  ParsedUrl url(curl_url());
  curl_url_set(url.get(), CURLUPART_URL, next.url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                                    CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE);
      code != CURLUE_OK) {
    done(TransportError{kindOf(CURLE_URL_MALFORMAT), "error sending request for url (" + maskedUrl(next.url) + ")",
                        {curl_easy_strerror(CURLE_URL_MALFORMAT),
                         std::string("The redirect target URL could not be parsed: ") + curl_url_strerror(code)}});
    return;
  }
  const std::string scheme = urlPart(url.get(), CURLUPART_SCHEME);
  const std::string previous = next.url;
  next.url = urlPart(url.get(), CURLUPART_URL);
  if (scheme != "http" && scheme != "https") {
    done(TransportError{TransportError::Kind::invalidRequest, "error sending request for url (" + maskedUrl(previous) + ")",
                        {curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL), "Protocol \"" + scheme + "\" not supported or disabled in libcurl"}});
    return;
  }
  if (originOf(next.url) != originOf(firstUrl)) {
    std::erase_if(next.headers, [](const auto& header) {
      return sameHeaderName(header.first, "Authorization") || sameHeaderName(header.first, "Cookie");
    });
    authorization.reset();
  }
  route(std::move(next), std::move(authorization), firstUrl, redirectsLeft, std::move(done));
}

}  // namespace velmora::net
