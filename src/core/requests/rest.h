#pragma once
// REST requests: the URL from endpoint, path and parameters of four styles, the body only for
// methods that carry one, and addresses taken apart into endpoint, path and parameters.
#include "core/requests/send.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::requests {

// POST, PUT and PATCH always; DELETE when the body is not blank.
bool sendsBody(std::string_view method, std::string_view body);

// Every byte but ASCII letters, digits and - _ . ! ~ * ' ( ) as %XX (upper-case hex).
std::string percentEncode(std::string_view text);

struct RestUrl {
  std::string url;
  net::Headers headers;  // from `header` parameters, names as written
};

// `params` hold the values to send (already expanded); disabled ones and blank names are skipped.
RestUrl buildRestUrl(std::string_view endpoint, std::string_view path, const std::vector<model::RestParam>& params);

// The names between `{` and `}` (no braces inside), in order.
std::vector<std::string> pathParameterNames(std::string_view path);

struct RestAddress {
  std::string endpoint;  // scheme://host[:port]
  // May be empty. As typed: trailing slashes kept, and "?" with the query as typed at the end
  // when sending would not write the query back byte for byte. Normalised: without trailing
  // slashes, the query always in `params`.
  std::string path;
  std::vector<model::RestParam> params;  // template ones (empty), then the decoded query
};

// How much of a typed address survives: all of it (a pasted address or cURL command), or the
// tidied form that older project formats expect.
enum class AddressForm { asTyped, normalised };

// Nothing when the text is no http(s) address with a host (the caller shows rest.needFullUrl).
std::optional<RestAddress> parseRestAddress(std::string_view address, AddressForm form = AddressForm::asTyped);

// Expands and builds the request; never throws. `method` is the HTTP method (GET, POST, ...),
// `path` the resource's (or a step's own) path, `auth` the effective authentication.
Prepared prepareRestRequest(std::string_view method, std::string_view path, const model::RestRequest& request,
                            const std::optional<model::AuthSettings>& auth,
                            const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps);

// prepareRestRequest, then sendPrepared on `deps.http`.
void sendRestRequest(std::string_view method, std::string_view path, const model::RestRequest& request,
                     const std::optional<model::AuthSettings>& auth, const execution::ExpansionSnapshot& snapshot,
                     const SendDependencies& deps, const SentObserver& observer, ExchangeDone done);

}  // namespace velmora::requests
