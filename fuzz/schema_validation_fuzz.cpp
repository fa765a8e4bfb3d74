// Schema compliance on arbitrary descriptions and responses: the input is split at the first line
// "----" into a WSDL (served as mem://f/0) and a response, which is checked against every
// operation of every interface, in both languages.
#include "core/definitions/schema_validation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::definitions;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find("\n----\n");
  std::string description(input.substr(0, split));
  std::string_view response = split == std::string_view::npos ? std::string_view{} : input.substr(split + 6);
  Loader loader = [&description](const std::string& url) -> LoadResult {
    if (url == "mem://f/0") return description;
    return LoadFailure{"missing"};
  };
  auto loaded = loadDescription("mem://f/0", loader);
  auto* list = std::get_if<std::vector<LoadedDocument>>(&loaded);
  if (!list) return 0;
  auto parsed = parseWsdl(*list);
  auto* wsdl = std::get_if<ParsedWsdl>(&parsed);
  if (!wsdl) return 0;
  for (const auto& interface : wsdl->interfaces)
    for (const auto& operation : interface.operations) {
      velmora::definitions::validateSoapResponse(response, *wsdl, operation, interface.soapVersion, velmora::text::Language::en);
      velmora::definitions::validateSoapResponse(response, *wsdl, operation, "1.2", velmora::text::Language::de);
    }
  return 0;
}
