#pragma once
// Schema compliance: a SOAP response checked against the operation it answers and the XML
// Schemas of its description. Reports readable errors with a path of local names instead of
// stopping at the first one; never raises.
#include "core/definitions/wsdl.h"
#include "core/text/catalogue.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::definitions {

// The most errors listed; one more entry says that further ones were dropped.
inline constexpr std::size_t maxSchemaErrors = 50;

// `validateSoapResponse`: the error texts in the order found; empty means compliant.
// `soapVersion` is the interface's, "1.1" or "1.2".
std::vector<std::string> validateSoapResponse(std::string_view response, const definitions::ParsedWsdl& wsdl,
                                              const definitions::ParsedOperation& operation,
                                              std::string_view soapVersion, text::Language language);

// The same check for many responses against one description: keeps what it learns of the
// schemas (content models, declarations, compiled patterns) between validations. Validations
// on one instance take turns.
class SchemaValidator {
 public:
  explicit SchemaValidator(const definitions::ParsedWsdl& wsdl);
  ~SchemaValidator();
  SchemaValidator(SchemaValidator&&) noexcept;
  SchemaValidator& operator=(SchemaValidator&&) noexcept;
  std::vector<std::string> validate(std::string_view response, const definitions::ParsedOperation& operation,
                                    std::string_view soapVersion, text::Language language) const;

 private:
  struct Cache;
  definitions::SchemaSet schemas_;  // shares the description's documents, so they outlive the cache
  std::string targetNamespace_;
  std::unique_ptr<Cache> cache_;
};

// The operation `operation` of the first interface that `binding` names (its `bindingName` or
// its name; empty: any interface); nothing when there is none.
struct OperationOf {
  const definitions::ParsedInterface* interface = nullptr;
  const definitions::ParsedOperation* operation = nullptr;
};
std::optional<OperationOf> findOperation(const definitions::ParsedWsdl& wsdl, std::string_view binding,
                                         std::string_view operation);

}  // namespace velmora::definitions
