#pragma once
// SOAP request steps over the orders description, with its documents stored in the project, for
// runs through the command table.
#include "core/model/json.h"
#include "core/model/new_records.h"

#include <nlohmann/json.hpp>

#include <string>

namespace velmora::api::soap_steps {

// A getOrder step of `interfaceJson` (an imported interface) sending to `endpoint`, checked for
// schema compliance.
inline model::TestStep getOrderStep(const std::string& name, const nlohmann::ordered_json& interfaceJson,
                                    const std::string& endpoint) {
  model::RequestStep body;
  body.interfaceId = interfaceJson["id"].get<std::string>();
  for (const auto& operation : interfaceJson["operations"])
    if (operation["name"] == "getOrder") body.operationId = operation["id"].get<std::string>();
  body.request.endpoint = endpoint;
  body.request.body = "<x/>";
  model::Assertion schema;
  schema.type = model::AssertionType::schemaCompliance;
  schema.name = "Schema";
  body.assertions = {schema};
  model::TestStep step;
  step.id = "id-" + name;
  step.name = name;
  body.request.id = step.id;
  body.request.name = name;
  step.body = std::move(body);
  return step;
}

// A response that answers getOrder with an element the schema does not allow.
inline std::string invalidGetOrderResponse() {
  return R"(<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/"><soapenv:Body>)"
         R"(<tns:GetOrderResponse xmlns:tns="urn:orders"><tns:wrong/></tns:GetOrderResponse></soapenv:Body></soapenv:Envelope>)";
}

}  // namespace velmora::api::soap_steps
