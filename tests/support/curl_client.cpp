#include "support/curl_client.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>

namespace velmora::test_support {
namespace {

// Called once per chunk, so it appends. Returning any number other than the size received would
// make libcurl abort the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Receives one complete header line per call. The status line and the blank line that ends a head
// are kept in headerLines, but without a colon they add nothing to headers.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* out) {
  auto& answer = *static_cast<CurlAnswer*>(out);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {  // a new head (after 100 Continue or a redirect)
    answer.headers.clear();
    answer.headerLines.clear();
  }
  answer.headerLines.push_back(line);
  auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
    answer.headers.emplace_back(name, value);
  }
  return size * count;
}

}  // namespace

// Names are stored in lower case, so the argument must be lower case as well. The first of several
// equal headers wins, and a missing one looks the same as an empty one.
std::string CurlAnswer::header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

CurlAnswer curlRequest(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                       const std::optional<std::string>& body, std::chrono::milliseconds timeout) {
  CurlAnswer answer;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  curl_slist* list = nullptr;
  for (const auto& header : headers) list = curl_slist_append(list, header.c_str());
  // libcurl uses the list during the transfer without copying it, so the guard frees it only on
  // return.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> guard(list, curl_slist_free_all);
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
  // CUSTOMREQUEST changes only the method word. Without NOBODY, libcurl would wait for a body that
  // a HEAD response never has.
  if (method == "HEAD") curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, list);
  if (body) {
    // libcurl keeps only the pointer, so the body must outlive the transfer. The explicit size
    // lets it contain zero bytes, and an empty but present body is still sent as one of length 0.
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  // The asterisk turns proxies off for every host, including those set in the environment.
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &answer);
  CURLcode code = curl_easy_perform(easy.get());
  // Whatever arrived before the failure stays in the answer, for example part of a body cut off by
  // the timeout.
  if (code != CURLE_OK) answer.error = curl_easy_strerror(code);
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  char* type = nullptr;
  curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type);
  // The string belongs to the handle, so it is copied before the handle is cleaned up; it is null
  // when the response named no type.
  if (type) answer.contentType = type;
  return answer;
}

}  // namespace velmora::test_support
