#pragma once
// REST collections made elsewhere: Postman collections (v2.0, v2.1) and environments, and HAR 1.2
// recordings, into project records with the lines that say what was taken over and what not.
#include "core/definitions/wsdl.h"
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <string>
#include <string_view>
#include <vector>

namespace velmora::imports {

enum class ExchangeFormat { none, postmanCollection, postmanEnvironment, har };

// Decided by content alone: a JSON object with `info.schema` naming a collection (or a v1
// collection's `requests`/`order`), an environment's `values`, or a HAR `log.entries`.
ExchangeFormat detectExchangeFormat(std::string_view text);

// Whether a file name says it holds one of these formats (used to refuse a broken one clearly
// instead of trying it as a description).
bool namesExchangeFile(std::string_view path);

struct ExchangeOptions {
  bool asTests = false;  // also one test suite, a test case per folder
  bool asMock = false;   // HAR: also a REST mock service answering the recorded calls
};

// What to add to a project: REST services, properties, environments, suites and mock services
// in `part`; nothing else of it is used.
struct ExchangeImport {
  model::Project part;
  std::string name;                   // the collection's, environment's or recording's name
  std::vector<std::string> imported;  // report lines, in the language asked for
  std::vector<std::string> skipped;
};

// By the detected format; fails with postman.notJson for text that is not JSON, postman.v1 for a
// v1 collection, postman.version for an unknown schema and exchange.unknown for other JSON.
definitions::Outcome<ExchangeImport> convertExchange(std::string_view text, const ExchangeOptions& options,
                                                     text::Language language);

// `{{name}}` as `${#Project#name}` and the dynamic variables (`{{$guid}}` ...) as inline
// expressions; unknown dynamic variables stay as written and are added to `unknown`.
std::string convertVariables(std::string_view text, std::vector<std::string>& unknown);

// Adds the part to `project`: services, suites and mocks appended; properties by name (the
// imported value wins); environments appended with unique names.
void addExchange(model::Project& project, ExchangeImport imported);

}  // namespace velmora::imports
