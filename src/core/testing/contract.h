#pragma once
// The contract check of a REST response against the API description it was imported from
// (OpenAPI 3.0, OpenAPI 3.1 or Swagger 2.0, JSON or YAML): the status is described, the media
// type is described, and a JSON body validates against the described schema.
#include "core/model/records.h"
#include "core/requests/exchange.h"
#include "core/text/catalogue.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::testing {

struct ContractResponse {
  int status = 0;
  std::string contentType;  // the Content-Type header, parameters included
  std::string body;
};

// A JSON Schema (draft 7) ready to validate instances; the description's schema objects
// converted (`nullable`, boolean exclusive bounds, `discriminator`, `writeOnly` properties in
// responses; OpenAPI 3.1's prefixItems, dependentRequired/-Schemas and $ref beside siblings) and
// their references pointed into one document. Not checked: 2020-12 words draft 7 has no form
// for (unevaluatedProperties/-Items, $dynamicRef, minContains/maxContains), formats other
// than date, time and date-time, and references to files that were not stored.
class ContractSchema {
 public:
  ~ContractSchema();
  ContractSchema(ContractSchema&&) noexcept;
  ContractSchema& operator=(ContractSchema&&) noexcept;

  // A JSON Schema document as it stands (draft 4 or draft 7 by its `$schema`, else draft 7).
  static std::variant<ContractSchema, std::string> fromJsonSchema(std::string_view schemaText);

  // The schema as JSON text (what the validator and the peers see).
  std::string text() const;

  // "{path}: {rule}" per violation, the path as JSONPath ("$.items[0].id"); empty when valid.
  std::vector<std::string> validate(std::string_view jsonText, text::Language language) const;

 private:
  struct State;
  explicit ContractSchema(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
  friend struct ContractBuilder;
};

// What the description says of one response: the schema to check a JSON body with, nothing
// when the body is not to be checked (no schema, or not a JSON media type), or the first
// failure (operation, status or media type not described; a description that can't be read).
struct ResponseContract {
  std::variant<std::monostate, ContractSchema, std::string> outcome;
};
// `files` are the documents stored with it (its own first, at `documentUrl`): references to
// other files are read from there.
ResponseContract responseContract(std::string_view document, std::string_view path, std::string_view method, int status,
                                  std::string_view contentType, text::Language language,
                                  const std::vector<model::DefinitionFile>& files = {}, const std::string& documentUrl = {});

// A REST step's response against the OpenAPI description its service was imported from (the
// resource's path template, else the step's path); nothing when the service, its stored
// description or the response is missing.
std::optional<std::vector<std::string>> stepContractErrors(const model::Project& project, const model::RestRequestStep& step,
                                                           const requests::Exchange& exchange, text::Language language);

// Every way the response breaks the contract; empty when it keeps it.
std::vector<std::string> contractErrors(std::string_view document, std::string_view path, std::string_view method,
                                        const ContractResponse& response, text::Language language,
                                        const std::vector<model::DefinitionFile>& files = {}, const std::string& documentUrl = {});

}  // namespace velmora::testing
