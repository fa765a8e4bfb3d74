// Addresses of description documents: file paths turned into file URLs, references resolved
// against the referring document's address (libcurl's URL API).
#include "core/definitions/wsdl.h"

#include "core/text/js.h"

#include <curl/curl.h>

#include <memory>
#include <regex>

namespace velmora::definitions {

namespace {

// encodeURI: escapes everything but letters, digits and the URI's own characters.
std::string encodeUri(std::string_view text) {
  // '%' is not in the list, so an escape already present is escaped again: "a%20b" becomes
  // "a%2520b".
  static constexpr std::string_view kept = "-_.!~*'();/?:@&=+$,#";
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Works byte by byte, unsigned so that `c >> 4` stays within 0 to 15: "ü" in UTF-8, C3 BC, gives
  // "%C3%BC".
  for (unsigned char c : text) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 kept.find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

bool hasScheme(std::string_view text) {
  static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*://");
  return std::regex_search(text.begin(), text.end(), scheme);
}

bool isDrivePath(std::string_view text) {
  return text.size() >= 3 && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
         text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

// Releases the handle on every return path; a copy would release it twice.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
};

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

}  // namespace

std::string normaliseAddress(std::string_view address) {
  std::string_view trimmed = text::jsTrim(address);
  // An address with a scheme is taken as it is, without escaping.
  if (hasScheme(trimmed)) return std::string(trimmed);
  if (isDrivePath(trimmed)) {
    std::string path(trimmed);
    for (char& c : path)
      if (c == '\\') c = '/';
    return "file:///" + encodeUri(path);
  }
  return "file://" + encodeUri(trimmed);
}

std::optional<std::string> resolveAddress(const std::string& base, const std::string& reference) {
  UrlHandle url;
  if (!url.handle) return std::nullopt;
  constexpr unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (curl_url_set(url.handle, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  std::string ref(text::jsTrim(reference));
  // Setting a URL on a handle that already holds one resolves a relative reference against it, so
  // the base must be set first: base path "/a/b.wsdl" with "../x.xsd" gives "/x.xsd".
  if (curl_url_set(url.handle, CURLUPART_URL, ref.c_str(), flags) != CURLUE_OK) return std::nullopt;
  // Fragments never name another document.
  curl_url_set(url.handle, CURLUPART_FRAGMENT, nullptr, 0);
  CurlText out;
  if (curl_url_get(url.handle, CURLUPART_URL, &out.text, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK || !out.text)
    return std::nullopt;
  return std::string(out.text);
}

}  // namespace velmora::definitions
