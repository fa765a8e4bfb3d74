#pragma once
// SoapUI projects (XML) into a new project, with the lines that say what was taken over and
// what was not.
#include "core/definitions/wsdl.h"
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::imports {

struct SoapUiImport {
  model::Project project;
  std::vector<std::string> imported;  // report lines, in `language`
  std::vector<std::string> skipped;
};

// Fails only for text that is not XML, a root that is not a SoapUI project, and request headers
// that claim entries but are not XML; everything else is defaulted or reported.
definitions::Outcome<SoapUiImport> convertSoapUi(std::string_view text, text::Language language);

}  // namespace velmora::imports
