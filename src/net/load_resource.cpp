#include "net/load_resource.h"

#include "net/authentication.h"
#include "net/decode_text.h"
#include "net/http_request.h"
#include "net/status_text.h"
#include "net/transport_error.h"
#include "sys/text_files.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <optional>

namespace velmora::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Copies the text out because libcurl allocates it and it must go back through curl_free; a part
// the address lacks gives none.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out = value;
  curl_free(value);
  return out;
}

// The local path of a file address; none when the host names another machine.
std::optional<std::string> localPath(CURLU* url) {
  std::string host = part(url, CURLUPART_HOST).value_or("");
  if (!host.empty() && host != "localhost") return std::nullopt;
  // Decoded because open needs the real name: "/tmp/a%20b" becomes "/tmp/a b".
  auto path = part(url, CURLUPART_PATH, CURLU_URLDECODE);
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) return std::nullopt;
  return path;
}

// A device, a pipe or a file beyond the bound is refused as the project file reader refuses it.
LoadOutcome readFile(const std::string& path) {
  auto bytes = sys::readFileBytes(path);
  if (auto* error = std::get_if<sys::FileError>(&bytes)) return Failure{{}, std::move(*error)};
  return decodeText(std::get<std::string>(bytes), std::nullopt);
}

std::string statusFailure(const std::string& url, int status) {
  std::string text = maskedUrl(url) + " lieferte HTTP " + std::to_string(status);
  if (auto phrase = reasonPhrase(status); !phrase.empty()) text += " " + std::string(phrase);
  return text;
}

// These are raw headers with names as received, hence the comparison without regard to case.
std::optional<std::string> contentTypeOf(const Headers& headers) {
  for (const auto& [name, value] : headers)
    if (strcasecmp(name.c_str(), "content-type") == 0) return value;
  return std::nullopt;
}

}  // namespace

void loadResource(HttpClient& client, const std::string& url, std::function<void(LoadOutcome)> done) {
  Url parsed(curl_url());
  // The flag lets schemes libcurl does not support through the parser, so they are not refused
  // here but go on to the send below. Had curl_url returned null, this call would report a bad
  // handle and end in the failure for invalid addresses.
  CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  // curl refuses file addresses that name another machine: those are no local path.
  if (code == CURLUE_BAD_FILE_URL) {
    done(Failure{"Ungültiger Dateipfad: " + url});
    return;
  }
  if (code != CURLUE_OK) {
    done(Failure{"Ungültige Adresse " + url + ": " + curl_url_strerror(code)});
    return;
  }
  if (part(parsed.get(), CURLUPART_SCHEME) == "file") {
    auto path = localPath(parsed.get());
    if (!path) {
      done(Failure{"Ungültiger Dateipfad: " + url});
      return;
    }
    done(readFile(*path));
    return;
  }
  PreparedRequest request{"GET", url, {}, std::nullopt, loadResourceTimeoutMs};
  // Captures `url` by value: the reference belongs to the caller and may be gone when the response
  // arrives.
  sendAndClassify(client, std::move(request), std::nullopt, [url, done = std::move(done)](ExchangeResult result) {
    if (auto* failure = std::get_if<Failure>(&result)) {
      done(std::move(*failure));
      return;
    }
    auto& response = std::get<RawResponse>(result);
    // Anything outside 200 to 299 fails, so the body of a 404 page is never handed over as the
    // resource.
    if (response.status < 200 || response.status > 299) {
      done(Failure{statusFailure(url, response.status)});
      return;
    }
    auto contentType = contentTypeOf(response.headers);
    done(decodeText(response.body, contentType ? charsetLabel(*contentType) : std::nullopt));
  });
}

}  // namespace velmora::net
