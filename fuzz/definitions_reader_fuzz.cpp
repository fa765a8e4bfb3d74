// The WSDL reader and the sample writer on arbitrary documents: the input is split at lines
// "----" into documents served as mem://f/0, mem://f/1, …; the first is read as the description,
// and every operation gets its sample request and response.
#include "core/definitions/sample.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::definitions;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> documents;
  for (int n = 0;; ++n) {
    std::size_t end = rest.find("\n----\n");
    documents.emplace("mem://f/" + std::to_string(n), std::string(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 6);
  }
  Loader loader = [&documents](const std::string& url) -> LoadResult {
    auto it = documents.find(url);
    if (it == documents.end()) return LoadFailure{"missing"};
    return it->second;
  };
  auto loaded = loadDescription("mem://f/0", loader);
  if (auto* list = std::get_if<std::vector<LoadedDocument>>(&loaded)) {
    auto parsed = parseWsdl(*list);
    if (auto* wsdl = std::get_if<ParsedWsdl>(&parsed))
      for (const auto& interface : wsdl->interfaces)
        for (const auto& operation : interface.operations) {
          sampleRequest(*wsdl, interface, operation, velmora::text::Language::en);
          sampleResponse(*wsdl, interface, operation, velmora::text::Language::de);
          requestElementName(operation);
        }
  }
  return 0;
}
