#include "core/requests/project_requests.h"

#include "core/model/enums.h"
#include "core/requests/auth.h"
#include "core/requests/rest.h"
#include "core/requests/soap.h"

#include <memory>

#include <vector>

namespace velmora::requests {
namespace {

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty part. The
// views point into `path`, which findRestByPath relies on.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

std::string_view withoutLeadingSlash(std::string_view text) {
  return !text.empty() && text.front() == '/' ? text.substr(1) : text;
}

// With names that occur twice, the search goes on into the next interface or operation of the same
// name until a request matches, so the first full match wins.
std::optional<SendTarget> findSoapByPath(const model::Project& project, const std::vector<std::string_view>& parts) {
  if (parts.size() != 3) return std::nullopt;
  for (const auto& interface : project.interfaces) {
    if (interface.name != parts[0]) continue;
    for (const auto& operation : interface.operations) {
      if (operation.name != parts[1]) continue;
      for (const auto& request : operation.requests)
        if (request.name == parts[2]) return SoapTarget{&interface, &operation, &request};
    }
  }
  return std::nullopt;
}

std::optional<SendTarget> findRestByPath(const model::Project& project, const std::vector<std::string_view>& parts) {
  if (parts.size() < 4) return std::nullopt;
  const std::string_view serviceName = parts.front();
  const std::string_view requestName = parts.back();
  const std::string_view methodName = parts[parts.size() - 2];
  // The resource part is everything between, slashes included.
  const std::string_view first = parts[1];
  const std::string_view last = parts[parts.size() - 3];
  // Rejoins the resource from the original text, which works because both views lie in the same
  // path. For "Shop/items/{id}/GET/Default", `first` is "items" and `last` is "{id}", giving
  // "items/{id}". With exactly four parts both are the same view.
  const std::string_view resourceText(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
  for (const auto& service : project.restServices) {
    if (service.name != serviceName) continue;
    for (const auto& resource : service.resources) {
      // One leading slash is ignored on either side when comparing paths, so "items" finds a
      // resource whose path is "/items". The name has to match exactly.
      if (resource.name != resourceText && withoutLeadingSlash(resource.path) != withoutLeadingSlash(resourceText))
        continue;
      for (const auto& method : resource.methods) {
        if (method.name != methodName && model::toText(method.method) != methodName) continue;
        for (const auto& request : method.requests)
          if (request.name == requestName) return RestTarget{&service, &resource, &method, &request};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<SendTarget> findRequest(const model::Project& project, std::string_view id) {
  for (const auto& interface : project.interfaces)
    for (const auto& operation : interface.operations)
      for (const auto& request : operation.requests)
        if (request.id == id) return SoapTarget{&interface, &operation, &request};
  for (const auto& service : project.restServices)
    for (const auto& resource : service.resources)
      for (const auto& method : resource.methods)
        for (const auto& request : method.requests)
          if (request.id == id) return RestTarget{&service, &resource, &method, &request};
  return std::nullopt;
}

std::optional<SendTarget> findRequestByPath(const model::Project& project, std::string_view path) {
  const auto parts = splitPath(path);
  // The two searches cannot both match: SOAP needs exactly three parts and REST at least four.
  if (auto soap = findSoapByPath(project, parts)) return soap;
  return findRestByPath(project, parts);
}

Prepared prepareProjectRequest(const model::Project& project, const SendTarget& target,
                               const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps) {
  if (const auto* soap = std::get_if<SoapTarget>(&target)) {
    const SoapSettings settings{soap->interface->soapVersion, soap->operation->soapAction,
                                effectiveAuth(soap->request->auth, project.auth),
                                effectiveWss(soap->request->wss, project.wss)};
    return prepareSoapRequest(*soap->request, settings, snapshot, deps);
  }
  const auto& rest = std::get<RestTarget>(target);
  return prepareRestRequest(model::toText(rest.method->method), rest.resource->path, *rest.request,
                            effectiveAuth(rest.request->auth, project.auth), snapshot, deps);
}

std::optional<model::AuthSettings> tokenSettingsOf(const model::Project& project, const SendTarget& target) {
  const auto& own = std::holds_alternative<SoapTarget>(target) ? std::get<SoapTarget>(target).request->auth
                                                               : std::get<RestTarget>(target).request->auth;
  return tokenSettings(effectiveAuth(own, project.auth), project.auth);
}

void prepareProjectRequest(const model::Project& project, const SendTarget& target,
                           const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps,
                           std::function<void(Prepared)> next) {
  // The callback may run after the caller's project is gone: prepare on a copy.
  auto kept = std::make_shared<const model::Project>(project);
  auto id = std::visit([](const auto& t) { return t.request->id; }, target);
  prepareWithToken(
      tokenSettingsOf(project, target), snapshot, deps,
      [kept, id, deps](const execution::ExpansionSnapshot& values) {
        const auto found = findRequest(*kept, id);
        if (found) return prepareProjectRequest(*kept, *found, values, deps);
        Prepared missing;
        missing.exchange.error = text::message(deps.language, "request.notFound", {{"id", id}});
        return missing;
      },
      std::move(next));
}

void sendProjectRequest(const model::Project& project, const SendTarget& target,
                        const execution::ExpansionSnapshot& snapshot, const SendDependencies& deps,
                        const SentObserver& observer, ExchangeDone done) {
  prepareProjectRequest(project, target, snapshot, deps, sendingOn(*deps.http, observer, std::move(done)));
}

}  // namespace velmora::requests
