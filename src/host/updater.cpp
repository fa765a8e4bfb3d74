#include "host/updater.h"

#include "base/app_info.h"
#include "host/shell.h"

#include <curl/curl.h>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#ifndef VELMORA_UPDATE_URL
#define VELMORA_UPDATE_URL ""
#endif
#ifndef VELMORA_UPDATE_KEY
#define VELMORA_UPDATE_KEY ""
#endif

namespace velmora::host {
namespace {

using api::Json;
using api::Reply;

// 1,048,576 bytes. The manifest is collected in memory before its signature can be checked, so its
// size needs a limit.
constexpr std::size_t maxManifestBytes = 1 << 20;
// The text the page recognises as "this build cannot update itself".
constexpr const char* notConfigured = "updater not allowed: this build has no update address or signing key";

std::optional<std::string> decodeBase64(std::string_view text) {
  std::string clean;
  // Whitespace is dropped first, so text wrapped over several lines decodes too. What remains must
  // come in groups of four characters.
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) clean.push_back(c);
  if (clean.empty() || clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(clean.data()),
                          static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  // OpenSSL counts padding as decoded zero bytes. A 44-character key ending in "=" yields 33
  // bytes, less 1 makes 32; an 88-character signature ending in "==" yields 66, less 2 makes 64.
  std::size_t padding = clean.ends_with("==") ? 2 : clean.ends_with('=') ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// These deleters let unique_ptr release the C objects on early returns as well.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Writes the high half of a byte first, so 175 becomes "af". The digits are lower case, and
// readManifest lowers the manifest's hash to match.
std::string hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// A GET through libcurl; `write` gets each chunk and returns false to stop. Error text or nothing.
template <typename Write>
std::optional<std::string> fetch(const std::string& url, std::chrono::seconds stallTimeout, Write write) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return "cannot start a transfer";
  // libcurl takes a plain function pointer, so the callable itself travels through the user
  // pointer. Returning 0 for a non-empty chunk makes libcurl abort with a write error, which is
  // how a false from write ends the transfer.
  auto sink = +[](char* data, size_t size, size_t count, void* user) -> size_t {
    auto* target = static_cast<Write*>(user);
    return (*target)(std::string_view(data, size * count)) ? size * count : 0;
  };
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // The first address may use http or https, but a redirect may lead only to https.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, 20L);
  // Statuses of 400 and above become errors, so a server's error page is not taken for the
  // content.
  curl_easy_setopt(curl.get(), CURLOPT_FAILONERROR, 1L);
  // A server that stops sending ends the transfer instead of holding it forever.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit of 1 byte per second, this ends a transfer that has stalled for the
  // given number of seconds. A slow one that keeps moving has no overall time limit.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, static_cast<long>(stallTimeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &write);
  CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) return std::string(curl_easy_strerror(code));
  return std::nullopt;
}

// On Linux this link names the running program's file. Once that file has been replaced, the
// link's text ends in " (deleted)", so the path has to be read before an install.
std::filesystem::path ownExecutable() { return std::filesystem::read_symlink("/proc/self/exe"); }

}  // namespace

// The first call reports at once; later ones add up until the interval has passed. With an
// interval of 100 ms, chunks of 10, 20 and 30 bytes at 0, 40 and 110 ms give 10, nothing and 50.
std::optional<std::uint64_t> ProgressThrottle::add(std::uint64_t bytes, Clock::time_point now) {
  pending_ += bytes;
  if (last_ && now - *last_ < interval_) return std::nullopt;
  last_ = now;
  return std::exchange(pending_, 0);
}

// Hands over what add still holds back, so that the reported chunks sum up to the bytes received.
// Call it once the transfer has ended.
std::optional<std::uint64_t> ProgressThrottle::flush() {
  if (pending_ == 0) return std::nullopt;
  return std::exchange(pending_, 0);
}

UpdaterConfig buildUpdaterConfig() { return {VELMORA_UPDATE_URL, VELMORA_UPDATE_KEY}; }

bool verifySignature(std::string_view message, std::string_view signatureBase64, std::string_view publicKeyBase64) {
  auto key = decodeBase64(publicKeyBase64);
  auto signature = decodeBase64(signatureBase64);
  // Ed25519 has fixed sizes: 32 bytes for a raw public key and 64 for a signature. Text that does
  // not decode counts as a failed check.
  if (!key || key->size() != 32 || !signature || signature->size() != 64) return false;
  std::unique_ptr<EVP_PKEY, KeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!pkey || !context) return false;
  // No digest is named because Ed25519 does its own hashing; OpenSSL requires null here and
  // verifies the whole message in one call.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Only 1 means a match. Errors may come back as negative numbers, which a plain truth test would
  // accept.
  return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The envelope carries the manifest as a JSON text inside a string, with the signature beside it.
// The result is either the manifest or an error text for the page.
std::variant<UpdateManifest, std::string> readManifest(std::string_view envelope, std::string_view publicKeyBase64) {
  // With exceptions off, malformed input gives a discarded value, which the object test below
  // turns away.
  Json outer = Json::parse(envelope, nullptr, false);
  if (!outer.is_object() || !outer.contains("signed") || !outer["signed"].is_string() || !outer.contains("signature") ||
      !outer["signature"].is_string())
    return std::string("the update manifest is not readable");
  // The signature covers exactly these bytes. The inner JSON is parsed from the same string and
  // only after the check; writing it out again could change spacing or order and break the match.
  const std::string signedText = outer["signed"].get<std::string>();
  if (!verifySignature(signedText, outer["signature"].get<std::string>(), publicKeyBase64))
    return std::string("the update manifest's signature does not check out");
  Json inner = Json::parse(signedText, nullptr, false);
  if (!inner.is_object()) return std::string("the update manifest is not readable");
  auto text = [&](const char* name) { return inner.contains(name) && inner[name].is_string() ? inner[name].get<std::string>() : ""; };
  UpdateManifest manifest{text("version"), text("date"), text("notes"), text("url"), text("sha256"), 0};
  // A size that is missing or not an unsigned number stays 0, which the later checks read as
  // unknown.
  if (inner.contains("size") && inner["size"].is_number_unsigned()) manifest.size = inner["size"].get<std::uint64_t>();
  // A SHA-256 hash is 32 bytes, hence 64 hex digits. Missing fields arrive here as empty strings,
  // so this covers them too.
  if (manifest.version.empty() || manifest.url.empty() || manifest.sha256.size() != 64)
    return std::string("the update manifest lacks a version, address or hash");
  for (char& c : manifest.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return manifest;
}

// Returns an empty string on failure. That cannot equal the 64 digits of an accepted manifest, so
// checkDownload then reports a mismatch.
std::string fileSha256(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return "";
  std::array<char, 1 << 16> buffer{};
  // The last read usually falls short and fails, yet its bytes still count. A file of 70,000 bytes
  // gives 65,536, then 4,464, then nothing, which ends the loop.
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0)
    EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(in.gcount()));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &size) != 1) return "";
  return hex(digest.data(), size);
}

std::optional<std::string> checkDownload(const std::filesystem::path& file, const UpdateManifest& manifest) {
  std::error_code error;
  auto size = std::filesystem::file_size(file, error);
  if (error) return "the download cannot be read";
  // The cheap comparison comes before hashing the whole file, and is skipped when the manifest
  // gives no size.
  if (manifest.size != 0 && size != manifest.size) return "the download's size differs from the manifest";
  if (fileSha256(file) != manifest.sha256) return "the download's hash differs from the manifest";
  return std::nullopt;
}

// Compares number by number, and a side that has run out counts as 0. "1.10" is above "1.9"
// because 10 exceeds 9, and "1.2" equals "1.2.0".
int compareVersions(std::string_view a, std::string_view b) {
  auto next = [](std::string_view& text) {
    unsigned long value = 0;
    // Without a digit in front, or with a number too large for the type, the value stays 0. The
    // skip below then moves to the next digit, so a call shortens any non-empty text and the outer
    // loop ends.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)ec;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    while (!text.empty() && !std::isdigit(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    return value;
  };
  while (!a.empty() || !b.empty()) {
    unsigned long x = next(a), y = next(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The executable's path is taken now, while it still names the original file; install and restart
// both use this stored copy.
Updater::Updater(UpdaterConfig config, std::filesystem::path downloadDirectory, api::EventSink& events, Shell& shell)
    : config_(std::move(config)),
      downloads_(std::move(downloadDirectory)),
      executable_(ownExecutable()),
      events_(events),
      shell_(shell) {}

Json Updater::check() {
  std::string body;
  auto failure = fetch(config_.address, config_.stallTimeout, [&](std::string_view chunk) {
    body.append(chunk);
    // Going over the limit stops the transfer, and fetch reports that as a failure, so a cut-off
    // manifest is not parsed.
    return body.size() <= maxManifestBytes;
  });
  if (failure) throw std::runtime_error("the update server does not answer: " + *failure);
  auto read = readManifest(body, config_.publicKey);
  if (auto* error = std::get_if<std::string>(&read)) throw std::runtime_error(*error);
  auto manifest = std::get<UpdateManifest>(read);
  // Locked only after the network work, so a slow server does not hold up other users of the
  // mutex.
  std::lock_guard lock(mutex_);
  if (compareVersions(manifest.version, app::version) <= 0) {
    // An equal or older version also withdraws an earlier offer, so install cannot act on it.
    offered_.reset();
    return nullptr;
  }
  // The address and hash stay on this side. The page receives only what it displays and has no say
  // in what install downloads.
  offered_ = manifest;
  return Json{{"version", manifest.version},
              {"date", manifest.date},
              {"body", manifest.notes},
              {"currentVersion", std::string(app::version)}};
}

void Updater::install() {
  UpdateManifest manifest;
  {
    // Testing and setting the flag under one lock lets a single install through at a time. The
    // manifest is copied, so a check running meanwhile cannot change it halfway.
    std::lock_guard lock(mutex_);
    if (!offered_) throw std::runtime_error("no update is offered");
    if (installing_) throw std::runtime_error("an update is being installed");
    manifest = *offered_;
    installing_ = true;
  }
  // Clears the flag on every way out, exceptions included. It is created only after the flag was
  // set, so a call turned away above does not clear the flag of the install in progress.
  struct Done {
    Updater& updater;
    ~Done() {
      std::lock_guard lock(updater.mutex_);
      updater.installing_ = false;
    }
  } done{*this};
  std::filesystem::create_directories(downloads_);
  const auto file = downloads_ / ("velmora-" + manifest.version + ".download");
  {
    // The enclosing block matters: it closes the stream, and so writes out its buffer, before
    // checkDownload reads the file. Leftovers of an earlier attempt are truncated.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string());
    bool started = false;
    std::uint64_t received = 0;
    ProgressThrottle throttle;
    auto progress = [&](std::uint64_t bytes) {
      events_.emit("updater-progress", Json{{"event", "Progress"}, {"chunkLength", bytes}}, nullptr);
    };
    auto failure = fetch(manifest.url, config_.stallTimeout, [&](std::string_view chunk) {
      // Announced with the first chunk, so a failed connection produces no start event. The length
      // is 0 when the manifest gives none.
      if (!started) {
        started = true;
        events_.emit("updater-progress", Json{{"event", "Started"}, {"contentLength", manifest.size}}, nullptr);
      }
      received += chunk.size();
      if (manifest.size != 0 && received > manifest.size) return false;  // longer than announced
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      if (auto bytes = throttle.add(chunk.size(), ProgressThrottle::Clock::now())) progress(*bytes);
      // A failed write, such as on a full disk, stops the transfer here.
      return static_cast<bool>(out);
    });
    // Comes before the failure test, so the bytes of a broken transfer are reported too.
    if (auto rest = throttle.flush()) progress(*rest);
    if (failure) {
      // A half download is of no use to anyone.
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
      throw std::runtime_error("the download failed: " + *failure);
    }
  }
  // Nothing has touched the executable up to here; a file that fails the check is removed and the
  // installed program stays as it was.
  if (auto mismatch = checkDownload(file, manifest)) {
    std::filesystem::remove(file);
    throw std::runtime_error(*mismatch);
  }
  // Replace the executable in one step: a copy beside it, then a rename over it.
  const auto& executable = executable_;
  auto staged = executable;
  staged += ".update";
  // A rename works only within one file system, and the download folder may be on another. The
  // copy puts the file in the executable's own folder first.
  std::filesystem::copy_file(file, staged, std::filesystem::copy_options::overwrite_existing);
  // The owner may write, and everybody may read and run it. Set before the rename, so the final
  // path does not hold a file that cannot be started.
  std::filesystem::permissions(staged, std::filesystem::perms(0755));
  // The path switches from the old file to the new one in a single step. The running process keeps
  // using the old file's contents until it exits.
  std::filesystem::rename(staged, executable);
  std::filesystem::remove(file);
  events_.emit("updater-progress", Json{{"event", "Finished"}}, nullptr);
}

void Updater::registerCommands(api::CommandTable& table) {
  using api::Arguments;
  using api::Respond;
  using api::Runs;
  // Whether this build can update itself, and from where (for the settings' hint).
  table.add("updater_status", {Runs::immediate, {}, [this](const Arguments&, Respond respond) {
              respond(Reply::value(Json{{"supported", config_.configured()}, {"address", config_.address}}));
            }});
  table.add("updater_check", {Runs::async, {}, [this](const Arguments&, Respond respond) {
              if (!config_.configured()) return respond(Reply::failure(notConfigured));
              try {
                respond(Reply::value(check()));
              } catch (const std::exception& error) {
                respond(Reply::failure(error.what()));
              }
            }});
  table.add("updater_install", {Runs::async, {}, [this](const Arguments&, Respond respond) {
              if (!config_.configured()) return respond(Reply::failure(notConfigured));
              try {
                install();
                respond(Reply::null());
              } catch (const std::exception& error) {
                respond(Reply::failure(error.what()));
              }
            }});
  table.add("updater_restart", {Runs::immediate, {}, [this](const Arguments&, Respond respond) {
              std::string path = executable_.string();
              gchar* argv[] = {path.data(), nullptr};
              GError* error = nullptr;
              if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
                std::string text = error->message;
                g_error_free(error);
                return respond(Reply::failure("cannot restart: " + text));
              }
              respond(Reply::null());
              shell_.closeForGood();
            }});
}

}  // namespace velmora::host
