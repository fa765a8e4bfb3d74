#pragma once
// Standard schemas that descriptions import by address (SOAP encoding, envelopes, xml.xsd, xmlmime,
// WS-Addressing, the schema for schemas): served from small schemas of our own, so an import works
// offline and never depends on the standards bodies' throttled servers.
#include <optional>
#include <string_view>

namespace velmora::definitions {

// Our schema for a well-known address (http or https, with or without a trailing slash), else nothing.
std::optional<std::string_view> wellKnownSchema(std::string_view url);

}  // namespace velmora::definitions
