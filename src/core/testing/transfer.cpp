#include "core/testing/transfer.h"

#include "core/paths/jsonpath.h"
#include "core/paths/xpath.h"
#include "core/testing/run_properties.h"
#include "core/text/js.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace velmora::testing {
namespace {

// A path of nothing but white space counts as no path, so the whole property is used.
bool hasPath(const model::TransferEnd& end) { return !text::jsTrim(end.path).empty(); }

std::string failText(const RunContext& context, std::string_view key, const model::TransferEnd& end) {
  return text::message(context.deps.language, key, {{"what", endDescription(end)}});
}

}  // namespace

std::string endDescription(const model::TransferEnd& end) {
  std::string description = end.step.starts_with('#') ? end.step + end.property : end.step + " › " + end.property;
  if (hasPath(end)) description += paths::isJsonPath(end.path) ? " (JSONPath)" : " (XPath)";
  return description;
}

// Nothing is returned for a missing property and also for a JSONPath without matches; the caller
// treats both as a missing source. With several JSONPath matches the first one is taken.
std::optional<std::string> readSource(const RunContext& context, const model::TransferEnd& source) {
  std::optional<std::string> value = readStepProperty(context, source.step, source.property);
  if (!value || !hasPath(source)) return value;
  const std::string label = endDescription(source);
  const std::string path(text::jsTrim(source.path));
  const text::Language language = context.deps.language;
  if (paths::isJsonPath(path)) {
    const paths::Json root = paths::parseJsonText(*value, language, label);
    const auto matches = context.deps.jsonPaths->matches(root, path, language);
    if (matches.empty()) return std::nullopt;
    return paths::jsonValueText(matches.front().value);
  }
  return paths::xpathFirstText(paths::xpathOnText(*value, path, language, label).value);
}

TransferResult runTransfer(RunContext& context, const model::PropertyTransfer& transfer) {
  const text::Language language = context.deps.language;
  // Written to a property list, a target without a name would add a nameless property.
  if (text::jsTrim(transfer.target.property).empty())
    throw RunError(failText(context, "run.targetNoProperty", transfer.target));
  std::optional<std::string> value = readSource(context, transfer.source);
  if (!value) {
    if (!transfer.setNullOnMissingSource) throw RunError(failText(context, "run.sourceMissing", transfer.source));
    value = std::string();
  }
  if (value->empty() && transfer.ignoreEmpty)
    return {transfer.name, RunStatus::skipped, text::message(language, "run.sourceEmpty")};
  const model::TransferEnd& target = transfer.target;
  if (!hasPath(target)) {
    writeStepProperty(context, target.step, target.property, *value);
  } else {
    const std::optional<std::string> current = readStepProperty(context, target.step, target.property);
    if (!current) throw RunError(failText(context, "run.targetMissing", target));
    const std::string path(text::jsTrim(target.path));
    std::string written;
    std::size_t count = 0;
    if (paths::isJsonPath(path)) {
      auto result = context.deps.jsonPaths->set(*current, path, *value, transfer.transferToAll, language);
      written = std::move(result.json);
      count = result.count;
    } else {
      auto result = paths::setXmlAtPath(*current, path, *value, transfer.transferToAll, language);
      written = std::move(result.xml);
      count = result.count;
    }
    if (count == 0) throw RunError(failText(context, "run.targetPathNone", target));
    writeStepProperty(context, target.step, target.property, written);
  }
  return {transfer.name, RunStatus::passed,
          text::message(language, "assert.quoted", {{"text", shortForDisplay(*value)}}) + " → " + endDescription(target)};
}

TransferResult tryTransfer(RunContext& context, const model::PropertyTransfer& transfer) {
  try {
    return runTransfer(context, transfer);
  } catch (const std::exception& error) {
    return {transfer.name, RunStatus::failed, error.what()};
  }
}

void runTransferStep(RunContext& context, const model::TransferStep& step, StepResult& result) {
  result.transfers.clear();
  for (const auto& transfer : step.transfers) {
    if (transfer.disabled) result.transfers.push_back({transfer.name, RunStatus::skipped, "deaktiviert"});
    else result.transfers.push_back(tryTransfer(context, transfer));
  }
  // Skipped transfers do not count against the step: with one skipped and one passed, or with none
  // at all, it passes.
  const bool failed = std::any_of(result.transfers.begin(), result.transfers.end(),
                                  [](const TransferResult& r) { return r.status == RunStatus::failed; });
  result.status = failed ? RunStatus::failed : RunStatus::passed;
}

}  // namespace velmora::testing
