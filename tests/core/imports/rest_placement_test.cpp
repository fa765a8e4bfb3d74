// Where a new REST request made from an address goes, from the table the page's tests read too.
#include "core/imports/rest_placement.h"

#include "core/model/enums.h"
#include "core/model/new_records.h"
#include "support/case_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace velmora::imports {
namespace {

using nlohmann::json;

// ---- the table's outline of services, both ways (ids left out)

std::vector<model::RestParam> paramsOf(const json& node, const char* key) {
  std::vector<model::RestParam> params;
  for (const auto& row : node.value(key, json::array()))
    params.push_back({row.at(0), row.at(1), *model::paramStyleFromText(row.at(2).get<std::string>()), row.size() > 3 && row.at(3).get<bool>()});
  return params;
}

json rowsOf(const std::vector<model::RestParam>& params) {
  json rows = json::array();
  for (const auto& p : params) {
    json row{p.name, p.value, model::toText(p.style)};
    if (p.disabled) row.push_back(true);
    rows.push_back(row);
  }
  return rows;
}

std::vector<model::RestService> servicesOf(const json& outline) {
  std::vector<model::RestService> services;
  for (const auto& s : outline) {
    model::RestService service{model::newId(), s.at("name"), s.value("endpoints", std::vector<std::string>{}), {}, {}};
    for (const auto& r : s.value("resources", json::array())) {
      model::RestResource resource{model::newId(), r.at("name"), r.at("path"), paramsOf(r, "params"), {}};
      for (const auto& m : r.value("methods", json::array())) {
        model::RestMethod method{model::newId(), m.at("name"), *model::httpMethodFromText(m.at("method").get<std::string>()),
                                 paramsOf(m, "params"), {}};
        for (const auto& q : m.value("requests", json::array())) {
          model::RestRequest request;
          request.id = model::newId();
          request.name = q.at("name");
          request.endpoint = q.value("endpoint", "");
          request.params = paramsOf(q, "params");
          request.mediaType = q.value("mediaType", "");
          method.requests.push_back(std::move(request));
        }
        resource.methods.push_back(std::move(method));
      }
      service.resources.push_back(std::move(resource));
    }
    services.push_back(std::move(service));
  }
  return services;
}

json outlineOf(const std::vector<model::RestService>& services) {
  json out = json::array();
  for (const auto& s : services) {
    json resources = json::array();
    for (const auto& r : s.resources) {
      json methods = json::array();
      for (const auto& m : r.methods) {
        json requests = json::array();
        for (const auto& q : m.requests)
          requests.push_back({{"name", q.name}, {"endpoint", q.endpoint}, {"params", rowsOf(q.params)}, {"mediaType", q.mediaType}});
        methods.push_back({{"name", m.name}, {"method", model::toText(m.method)}, {"params", rowsOf(m.params)}, {"requests", requests}});
      }
      resources.push_back({{"name", r.name}, {"path", r.path}, {"params", rowsOf(r.params)}, {"methods", methods}});
    }
    out.push_back({{"name", s.name}, {"endpoints", s.endpoints}, {"resources", resources}});
  }
  return out;
}

TEST(RestPlacement, EveryCaseOfTheSharedTable) {
  const json table = test_support::caseTable("rest_placement");
  for (const auto& c : table.at("placements")) {
    const std::string why = c.at("why");
    auto parsed = requests::parseRestAddress(c.at("url").get<std::string>());
    ASSERT_TRUE(parsed) << why;
    const json& address = c.at("address");
    EXPECT_EQ(parsed->endpoint, address.at("endpoint").get<std::string>()) << why;
    EXPECT_EQ(parsed->path, address.at("path").get<std::string>()) << why;
    EXPECT_EQ(rowsOf(parsed->params), rowsOf(paramsOf(address, "params"))) << why;

    std::vector<model::RestService> services = servicesOf(c.at("services"));
    for (const auto& method : c.at("methods")) {
      const model::RestRequest& placed = placeRestRequest(services, *parsed, *model::httpMethodFromText(method.get<std::string>()));
      EXPECT_EQ(placed.id.size(), 36U) << why;
    }
    EXPECT_EQ(outlineOf(services), outlineOf(servicesOf(c.at("placed")))) << why;
  }
}

// Ids are new for every record made, so the page can select and reveal each.
TEST(RestPlacement, MadeRecordsHaveTheirOwnIds) {
  std::vector<model::RestService> services;
  const auto address = *requests::parseRestAddress("http://h/a");
  placeRestRequest(services, address, model::HttpMethod::GET);
  placeRestRequest(services, address, model::HttpMethod::POST);
  const auto& resource = services.at(0).resources.at(0);
  const std::set<std::string> ids{services[0].id, resource.id, resource.methods.at(0).id, resource.methods.at(1).id,
                                  resource.methods[0].requests.at(0).id, resource.methods[1].requests.at(0).id};
  EXPECT_EQ(ids.size(), 6U);
}

}  // namespace
}  // namespace velmora::imports
