// The cURL reader on arbitrary text: a command or a catalogue key; a command it reads, written
// out again as cURL, reads back, with the same address and body when no part holds a line break
// (the export writes them raw inside quotes, where the reader's line-break rules apply to the whole
// text: carriage returns become line feeds, a caret before one reads as cmd's continuation).
#include "core/requests/curl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  requests::isCurlCommand(text);
  auto parsed = requests::parseCurl(text);
  if (auto* error = std::get_if<requests::CurlError>(&parsed)) {
    if (error->key.empty()) std::abort();
    return 0;
  }
  const auto& command = std::get<requests::CurlCommand>(parsed);
  const requests::SentRecord sent{command.method, command.url, command.headers, command.body, std::nullopt};
  const std::string exported = requests::exportCurl(sent, text::Language::en);
  auto again = requests::parseCurl(exported);
  auto* reread = std::get_if<requests::CurlCommand>(&again);
  const auto breaks = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
  bool lineBreaks = breaks(command.method) || breaks(command.url) || breaks(command.body);
  for (const auto& [name, value] : command.headers) lineBreaks = lineBreaks || breaks(name) || breaks(value);
  // A word of blanks only is dropped by the reader, as a shell would split it away.
  const bool blankMethod = command.method.find_first_not_of(" \t\v\f") == std::string::npos;
  if (lineBreaks || blankMethod) return 0;
  if (!reread || reread->url != command.url || reread->body != command.body) {
    std::fprintf(stderr, "the exported command does not read back:\n%s\n", exported.c_str());
    std::abort();
  }
  return 0;
}
