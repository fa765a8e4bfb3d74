#pragma once
// Sample messages: a SOAP envelope that shows the structure an operation's message expects,
// "?" where a value belongs and comments for optional, repeatable and choice parts.
#include "core/definitions/wsdl.h"

#include <string>

namespace velmora::definitions {

// The request envelope of `operation`; comments in `language`.
std::string sampleRequest(const ParsedWsdl& wsdl, const ParsedInterface& interface, const ParsedOperation& operation,
                          text::Language language);
// The response envelope, or "" when the operation has no output.
std::string sampleResponse(const ParsedWsdl& wsdl, const ParsedInterface& interface, const ParsedOperation& operation,
                           text::Language language);

}  // namespace velmora::definitions
