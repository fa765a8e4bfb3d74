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
// nothing when the text is not JSON or is beyond prettyText's limits.
std::optional<std::string> prettyJson(std::string_view text, std::size_t indent = 2);

// Why a body is or is not shown pretty-printed.
enum class PrettyOutcome {
  pretty,     // printed
  notParsed,  // plain text, or XML or JSON that does not parse
  tooDeep,    // nested deeper than text::maxNestingDepth
  tooLarge,   // the pretty text would grow past prettyLimit
};

struct PrettyText {
  std::string text;  // the pretty text, or the body unchanged
  PrettyOutcome outcome = PrettyOutcome::notParsed;
};

// Bytes a pretty text may take: 8 times the body's, at least 16 MiB, at most 256 MiB (the
// indentation grows with the square of the depth).
std::size_t prettyLimit(std::size_t bodySize);

// XML that parses and JSON that parses pretty-printed with `indent` blanks per level, within
// the depth and size limits; else the body unchanged with the reason.
PrettyText prettyText(BodyKind kind, std::string_view body, std::size_t indent = 2);

// What the Pretty tab shows: prettyText's text.
std::string prettyBody(BodyKind kind, std::string_view body);

// 16 bytes a line: offset, hex bytes, the printable characters between bars.
std::string hexDump(std::string_view bytes);

// "3071 B", "3.0 KB", "3.00 MB" (German: "3,0 KB").
std::string formatSize(std::uint64_t bytes, text::Language language);

// The first word of every WWW-Authenticate header, without repeats.
std::vector<std::string> authSchemes(const net::Headers& headers);

}  // namespace velmora::requests
