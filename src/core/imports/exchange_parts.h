#pragma once
// Shared by the collection and recording imports (internal to the imports): where an imported
// request goes in the REST tree, and the test suite over the placed requests.
#include "core/definitions/wsdl.h"
#include "core/imports/exchange.h"
#include "core/imports/structured_text.h"
#include "core/model/records.h"
#include "core/requests/rest.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora::imports {

// Text of a JSON value: strings as they are, null as empty, anything else as its JSON text.
std::string textOf(const Json& value);
// The text of `object`'s member `key` (empty when there is none or `object` is no object).
std::string member(const Json& object, std::string_view key);
// `object`'s member `key`, else a null value.
const Json& child(const Json& object, std::string_view key);

// Names joined by ", ".
std::string listed(const std::vector<std::string>& names);

// A Postman script as the text of a script step (the sandbox's `pm` runs it as it is).
std::string scriptStepText(std::string_view code);
// The parts of `pm` (and of the older `postman`/`tests[]` interface) a script uses that the
// sandbox's `pm` does not offer.
std::vector<std::string> unsupportedParts(std::string_view code);

// One script that runs around a request, as the text of its own script step; `owner` names the
// collection or folder it comes from (empty for the request's own). Each runs in its own step, as
// Postman runs them one by one: a `const` or a `return` of one does not reach the others.
struct OwnScript {
  std::string owner;
  std::string text;
};

// The scripts that run around one request: the collection's, then each folder's, then its own.
struct RequestScripts {
  std::vector<OwnScript> preRequest;
  std::vector<OwnScript> test;
};

// Requests into services by group name (not by endpoint, as an address is placed), resources by
// path and methods by HTTP method made as rest_placement.h makes them; indexes kept so that large
// collections place in linear time.
class RestPlacer {
 public:
  // `group` names the service; `caseName` the test case its step goes to.
  void place(const std::string& group, const std::string& caseName, model::HttpMethod method, const std::string& path,
             model::RestRequest request, RequestScripts scripts = {});
  // The service of `group` gets the description; it is made now if it has no request yet, so a
  // described folder keeps its place (and its text) in the tree.
  void describe(const std::string& group, std::string description);
  // One suite, a case per group in first-seen order, a step per request in placing order
  // (without assertions: the collection's own checks are scripts, which become script steps
  // before and after it; cases go on after a failure).
  model::TestSuite suite(const std::string& name) const;
  const std::vector<model::RestService>& services() const { return services_; }
  std::vector<model::RestService> takeServices() { return std::move(services_); }

 private:
  struct Slot {
    std::size_t service, resource, method, request;
    RequestScripts scripts;
  };
  struct ServiceIndex {
    std::map<std::string, std::size_t> resources;
    std::map<std::pair<std::size_t, model::HttpMethod>, std::size_t> methods;
    std::set<std::string> endpoints;
  };
  std::size_t serviceFor(const std::string& group);

  std::vector<model::RestService> services_;
  std::vector<ServiceIndex> indexes_;
  std::map<std::string, std::size_t> byGroup_;
  std::vector<std::pair<std::string, std::vector<Slot>>> cases_;
  std::map<std::string, std::size_t> caseIndex_;
  std::map<std::tuple<std::size_t, std::size_t, std::size_t>, std::set<std::string>> requestNames_;
};

ExchangeImport convertHar(const Json& root, const ExchangeOptions& options, text::Language language);

}  // namespace velmora::imports
