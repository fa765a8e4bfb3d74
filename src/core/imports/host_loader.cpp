#include "core/imports/host_loader.h"

#include "core/text/catalogue.h"
#include "core/text/js.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/load_resource.h"

#include <algorithm>
#include <cctype>
#include <future>

namespace velmora::imports {
namespace {

using definitions::LoadFailure;
using definitions::LoadResult;

// Schemes are case-insensitive: HTTPS://… is loaded with the credentials too.
bool isHttp(const std::string& url) {
  // Without a colon the whole text lands in `scheme`, so a bare "http" would match; the second
  // find rules it out.
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return url.find(':') != std::string::npos && (scheme == "http" || scheme == "https");
}

LoadResult loadPlain(net::HttpClient& client, const std::string& url, text::Language language) {
  auto answer = std::make_shared<std::promise<LoadResult>>();
  auto future = answer->get_future();
  net::loadResource(client, url, [answer, language](net::LoadOutcome outcome) {
    auto* failure = std::get_if<net::Failure>(&outcome);
    if (failure && failure->file)
      answer->set_value(LoadFailure{text::message(language, failure->file->key, failure->file->arguments)});
    else if (failure) answer->set_value(LoadFailure{failure->text});
    else answer->set_value(std::move(std::get<std::string>(outcome)));
  });
  return future.get();
}

LoadResult loadWithAuth(net::HttpClient& client, const std::string& url, const net::HostAuth& auth,
                        text::Language language) {
  auto answer = std::make_shared<std::promise<LoadResult>>();
  auto future = answer->get_future();
  net::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeoutMs = authenticatedLoadTimeoutMs;
  request.auth = auth;
  net::httpRequest(client, std::move(request), [answer, url, language](net::HttpOutcome outcome) {
    if (auto* failure = std::get_if<net::Failure>(&outcome)) {
      answer->set_value(LoadFailure{failure->text});
      return;
    }
    auto& response = std::get<net::HttpResponse>(outcome);
    if (response.status >= 400) {
      // With an empty status text, "404 " is trimmed to "404".
      std::string status(text::jsTrim(std::to_string(response.status) + " " + response.statusText));
      answer->set_value(LoadFailure{text::message(language, "import.httpError", {{"url", url}, {"status", status}})});
    } else {
      answer->set_value(std::move(response.body));
    }
  });
  return future.get();
}

}  // namespace

definitions::Loader hostLoader(net::HttpClient& client, std::optional<net::HostAuth> auth, text::Language language) {
  return [&client, auth = std::move(auth), language](const std::string& url) -> LoadResult {
    if (!auth || !isHttp(url)) return loadPlain(client, url, language);
    return loadWithAuth(client, url, *auth, language);
  };
}

}  // namespace velmora::imports
