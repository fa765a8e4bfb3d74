#pragma once
// Sending a request of a project as the request view does: found by id (or by its path of
// names for velmora-cli), with the project's snapshot, the request's effective authentication
// and, for SOAP, its interface's version and its operation's action.
#include "core/requests/send.h"

#include <optional>
#include <string_view>
#include <variant>

namespace velmora::requests {

struct SoapTarget {
  const model::SoapInterface* interface = nullptr;
  const model::SoapOperation* operation = nullptr;
  const model::SoapRequest* request = nullptr;
};

struct RestTarget {
  const model::RestService* service = nullptr;
  const model::RestResource* resource = nullptr;
  const model::RestMethod* method = nullptr;
  const model::RestRequest* request = nullptr;
};

// Points into the project it was found in.
using SendTarget = std::variant<SoapTarget, RestTarget>;

// A SOAP request under an operation or a REST request under a method (test steps are not searched).
std::optional<SendTarget> findRequest(const model::Project& project, std::string_view id);

// "Interface/Operation/Request" or "Service/Resource/METHOD/Request", where the resource is
// its name or its path (which may hold slashes) and the method its HTTP method or its name.
std::optional<SendTarget> findRequestByPath(const model::Project& project, std::string_view path);

// Never throws; every failure lands in the exchange's `error`.
Prepared prepareProjectRequest(const model::Project& project, const SendTarget& target,
                               const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps);

// prepareProjectRequest through prepareWithToken (texts may read ${#OAuth2#…}); `next` gets it once.
void prepareProjectRequest(const model::Project& project, const SendTarget& target,
                           const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps,
                           std::function<void(Prepared)> next);

// The settings whose token ${#OAuth2#…} reads for the request.
std::optional<model::AuthSettings> tokenSettingsOf(const model::Project& project, const SendTarget& target);

// prepareProjectRequest (with the token scope), then sendPrepared on `deps.http`.
void sendProjectRequest(const model::Project& project, const SendTarget& target,
                        const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps,
                        const SentObserver& observer, ExchangeDone done);

}  // namespace velmora::requests
