#include "core/imports/rest_placement.h"

#include "core/model/enums.h"
#include "core/model/new_records.h"

#include <algorithm>

namespace velmora::imports {
namespace {

std::string withoutTrailingSlashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// The first element `matches` accepts, else a new one from `make` at the end.
template <class T, class Matches, class Make>
T& findOrAppend(std::vector<T>& list, Matches matches, Make make) {
  auto found = std::find_if(list.begin(), list.end(), matches);
  if (found != list.end()) return *found;
  list.push_back(make());
  return list.back();
}

model::RestService& serviceFor(std::vector<model::RestService>& services, const std::string& endpoint) {
  const std::string bare = withoutTrailingSlashes(endpoint);
  return findOrAppend(
      services,
      [&](const model::RestService& service) {
        return std::any_of(service.endpoints.begin(), service.endpoints.end(),
                           [&](const std::string& e) { return withoutTrailingSlashes(e) == bare; });
      },
      [&] {
        const std::size_t scheme = endpoint.find("://");
        return model::RestService{model::newId(), endpoint.substr(scheme == std::string::npos ? 0 : scheme + 3), {endpoint}, {}, {}};
      });
}

// A parsed parameter fills a default of its name and style once; a repeated query key stays a
// second parameter (replacing would lose ?tag=a&tag=b).
void takeParams(std::vector<model::RestParam>& params, const std::vector<model::RestParam>& parsed) {
  std::vector<std::size_t> defaults(params.size());
  for (std::size_t k = 0; k < defaults.size(); ++k) defaults[k] = k;
  for (const auto& param : parsed) {
    auto same = std::find_if(defaults.begin(), defaults.end(),
                             [&](std::size_t k) { return params[k].name == param.name && params[k].style == param.style; });
    if (same == defaults.end()) {
      params.push_back(param);
      continue;
    }
    params[*same].value = param.value;
    defaults.erase(same);
  }
}

}  // namespace

model::RestResource newRestResource(const std::string& path, const std::vector<model::RestParam>& params) {
  model::RestResource resource{model::newId(), path.empty() ? "/" : path, path, {}, {}};
  for (const auto& param : params)
    if (param.style == model::ParamStyle::templated) resource.params.push_back({param.name, "", param.style, false});
  return resource;
}

model::RestMethod newRestMethod(model::HttpMethod method) {
  return {model::newId(), std::string(model::toText(method)), method, {}, {}};
}

model::RestRequest& placeRestRequest(std::vector<model::RestService>& services, const requests::RestAddress& address,
                                     model::HttpMethod method) {
  model::RestService& service = serviceFor(services, address.endpoint);
  model::RestResource& resource = findOrAppend(
      service.resources, [&](const model::RestResource& r) { return r.path == address.path; },
      [&] { return newRestResource(address.path, address.params); });
  model::RestMethod& target = findOrAppend(
      resource.methods, [&](const model::RestMethod& m) { return m.method == method; }, [&] { return newRestMethod(method); });
  model::RestRequest request = model::newRestRequest(resource, target, address.endpoint);
  takeParams(request.params, address.params);
  target.requests.push_back(std::move(request));
  return target.requests.back();
}

}  // namespace velmora::imports
