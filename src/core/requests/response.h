#pragma once
// Reading an answer for display: the kind of its body, whether it is binary, pretty printing
// of XML and JSON, a hex dump, the size as text and the schemes of a 401 challenge.
#include "core/text/catalogue.h"
#include "net/http_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::requests {

enum class BodyKind { json, xml, plaintext };
std::string_view toText(BodyKind kind);

// The value of the first Content-Type header (any case), or "".
std::string contentTypeOf(const net::Headers& headers);

BodyKind bodyKind(std::string_view contentType, std::string_view body);

// By the media type first, else by the share of control and replacement characters among the
// first 4096 characters (more than 10 %).
bool looksBinary(std::string_view contentType, std::string_view body);

// Whether the text starts (after white space) with `<` and parses as XML.
bool isXml(std::string_view text);

// One element, comment or text per line, `indent` blanks per level; the text unchanged when
// it holds no markup. Works on any text: callers check isXml first where that matters.
std::string prettyXml(std::string_view text, std::size_t indent = 2);

// The JSON written again with `indent` blanks per level, as the page's JSON.stringify does;
// nothing when the text is not JSON.
std::optional<std::string> prettyJson(std::string_view text, std::size_t indent = 2);

// What the Pretty tab shows: XML that parses and JSON that parses pretty-printed, else the body.
std::string prettyBody(BodyKind kind, std::string_view body);

// 16 bytes a line: offset, hex bytes, the printable characters between bars.
std::string hexDump(std::string_view bytes);

// "3071 B", "3.0 KB", "3.00 MB" (German: "3,0 KB").
std::string formatSize(std::uint64_t bytes, text::Language language);

// The first word of every WWW-Authenticate header, without repeats.
std::vector<std::string> authSchemes(const net::Headers& headers);

}  // namespace velmora::requests
