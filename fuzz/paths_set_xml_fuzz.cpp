// Writing at an XPath on arbitrary input: first line the expression, second line the value,
// the rest the XML document.
#include "core/paths/xpath.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

std::string_view line(std::string_view& rest) {
  std::size_t end = rest.find('\n');
  std::string_view first = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view expression = line(rest);
  std::string_view value = line(rest);
  try {
    auto written = paths::setXmlAtPath(rest, expression, value, size % 2 == 0, text::Language::en);
    if (written.count > 0) paths::xpathResultText(paths::xpathOnText(written.xml, expression, text::Language::en).value);
  } catch (const paths::PathError&) {
  }
  return 0;
}
