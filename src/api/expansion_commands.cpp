// Commands of property expansion: expanding a batch of texts against a snapshot, building
// the snapshot of a project for previews, and listing placeholders for the editors.
#include "api/commands.h"
#include "core/execution/expansion_json.h"
#include "core/execution/expression_worker.h"
#include "core/execution/snapshot.h"
#include "core/model/json.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

namespace velmora::api {
namespace {

using execution::ExpansionSnapshot;

ExpansionSnapshot decodeSnapshot(const Arguments& args, const char* name) {
  try {
    return execution::snapshotFromJson(args.object(name));
  } catch (const std::invalid_argument& error) {
    args.fail(name, error.what());
  }
}

std::vector<std::string> decodeTexts(const Arguments& args, const char* name) {
  std::vector<std::string> texts;
  for (const Json& item : args.array(name)) {
    if (!item.is_string()) args.fail(name, "expected a list of texts");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

execution::ValueMap decodeMap(const Arguments& args, const char* name) {
  if (!args.has(name) || args.member(name, true).is_null()) return {};
  try {
    return execution::snapshotFromJson(Json{{"system", args.object(name)}}).system;
  } catch (const std::invalid_argument&) {
    args.fail(name, "expected an object of texts");
  }
}

// Offsets for the page count UTF-16 code units, as its editors do. Offsets are asked for in
// ascending order, so the count goes on from the last one: a long body with many
// placeholders is read once, not once per placeholder.
class Utf16Offsets {
 public:
  explicit Utf16Offsets(std::string_view utf8) : utf8_(utf8) {}

  std::size_t at(std::size_t bytes) {
    for (; byte_ < bytes && byte_ < utf8_.size(); ++byte_) {
      const auto c = static_cast<unsigned char>(utf8_[byte_]);
      if ((c & 0xc0) != 0x80) units_ += c >= 0xf0 ? 2 : 1;
    }
    return units_;
  }

 private:
  std::string_view utf8_;
  std::size_t byte_ = 0;
  std::size_t units_ = 0;
};

template <typename List>
const typename List::value_type* findById(const List& list, const std::string& id) {
  for (const auto& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

void registerExpansionCommands(CommandTable& table, Services& services) {
  // The session's expression worker; started on the first batch with an expression.
  auto expressions = services.expressions;

  table.add("expand_texts", {Runs::async, {{"texts", Arg::array}, {"snapshot", Arg::object}}, [&services, expressions](const Arguments& args, Respond respond) {
              const std::vector<std::string> texts = decodeTexts(args, "texts");
              const ExpansionSnapshot snapshot = decodeSnapshot(args, "snapshot");
              Json results = Json::array();
              for (const auto& result : expressions->expandAll(texts, snapshot, services.language.load()))
                results.push_back(execution::toJson(result));
              respond(Reply::value(std::move(results)));
            }});

  // On the pool: the text is a whole body of any size.
  table.add("placeholders_list", {Runs::async, {{"text", Arg::text}}, [](const Arguments& args, Respond respond) {
              const std::string text = args.text("text");
              Utf16Offsets offsets(text);
              Json list = Json::array();
              for (const auto& occurrence : execution::listPlaceholders(text)) {
                Json item = execution::toJson(occurrence);
                item["start"] = offsets.at(occurrence.start);
                item["end"] = offsets.at(occurrence.end);
                list.push_back(std::move(item));
              }
              respond(Reply::value(std::move(list)));
            }});

  table.add("expansion_snapshot", {Runs::immediate, {{"project", Arg::object}, {"environmentId?", Arg::text}, {"testSuiteId?", Arg::text}, {"testCaseId?", Arg::text}, {"system?", Arg::object}, {"env?", Arg::object}}, [&services](const Arguments& args, Respond respond) {
              const model::Project project = model::projectFromJson(args.object("project"), services.language.load());
              const std::string suiteId = args.optionalText("testSuiteId");
              const std::string caseId = args.optionalText("testCaseId");
              const model::TestSuite* suite = suiteId.empty() ? nullptr : findById(project.testSuites, suiteId);
              if (!suiteId.empty() && !suite) args.fail("testSuiteId", "no test suite with this id in the project");
              const model::TestCase* testCase = nullptr;
              if (!caseId.empty()) {
                if (!suite) args.fail("testCaseId", "needs `testSuiteId`");
                testCase = findById(suite->testCases, caseId);
                if (!testCase) args.fail("testCaseId", "no test case with this id in the test suite");
              }
              const ExpansionSnapshot snapshot =
                  execution::expansionSnapshot(project, suite, testCase, args.optionalText("environmentId"),
                                               decodeMap(args, "system"), decodeMap(args, "env"));
              respond(Reply::value(execution::toJson(snapshot)));
            }});
}

}  // namespace velmora::api
