#include "core/execution/expression_worker.h"

#include "core/execution/expansion_json.h"
#include "core/execution/expansion_wire.h"
#include "core/execution/worker_channel.h"
#include "core/execution/worker_process.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::execution {
namespace {

// The null evaluator leaves inline expressions unevaluated. With `onlyError` set, whatever errors
// the expansion collected are replaced, not extended, so a failed batch reports one cause per
// text.
std::vector<ExpansionResult> withoutExpressions(const std::vector<std::string>& texts,
                                                const ExpansionSnapshot& snapshot, text::Language language,
                                                const std::optional<std::string>& onlyError) {
  std::vector<ExpansionResult> results;
  results.reserve(texts.size());
  for (const auto& text : texts) {
    results.push_back(expandText(text, snapshot, nullptr, language));
    if (onlyError) results.back().errors = {*onlyError};
  }
  return results;
}

std::string failureText(WorkerProcess::Status status, text::Language language) {
  switch (status) {
    case WorkerProcess::Status::timeout: return text::message(language, "expansion.timeout", {{"s", "1"}});
    case WorkerProcess::Status::memory: return text::message(language, "expansion.memory");
    case WorkerProcess::Status::unavailable: return text::message(language, "run.noScripts");
    default: return text::message(language, "common.unknownError");
  }
}

}  // namespace

ExpressionWorker::ExpressionWorker(std::chrono::milliseconds timeLimit, std::size_t memoryLimitMb,
                                   std::string workerProgram)
    : timeLimit_(timeLimit),
      process_(std::make_unique<WorkerProcess>(memoryLimitMb,
                                               workerProgram.empty() ? jsWorkerProgram() : std::move(workerProgram))) {}

// Defined here because `WorkerProcess` is only declared in the header, and `unique_ptr` needs the
// complete type to delete it.
ExpressionWorker::~ExpressionWorker() = default;

// Snapshots A, A, B, A give keys 1 (send), 1 (known), 2 (send), 3 (send): only the latest is
// remembered. Keys start at 1 because 0 means none sent. The lock covers this bookkeeping, not the
// exchange, so another batch may reach the worker in between.
std::pair<std::uint64_t, bool> ExpressionWorker::snapshotKey(const ExpansionSnapshot& snapshot) {
  std::lock_guard lock(sentMutex_);
  if (sentKey_ != 0 && sent_ == snapshot) return {sentKey_, false};
  sent_ = snapshot;
  return {++sentKey_, true};
}

bool ExpressionWorker::workerRunning() const { return process_->running(); }

std::vector<ExpansionResult> ExpressionWorker::expandAll(const std::vector<std::string>& texts,
                                                         const ExpansionSnapshot& snapshot, text::Language language) {
  const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
  const ExpansionSnapshot restricted = restrictEnvironment(texts, snapshot);
  if (!needsEvaluator(texts, restricted)) return withoutExpressions(texts, restricted, language, std::nullopt);

  // Plain names, not a structured binding: the lambda below captures the key.
  const auto [snapshotId, fresh] = snapshotKey(restricted);
  const std::uint64_t key = snapshotId;
  const std::string encodedTexts = encodeTexts(texts);
  const auto send = [&](bool withSnapshot) {
    const Json header{{"op", "expand"}, {"snapshotKey", key}, {"snapshotAttached", withSnapshot},
                      {"locale", std::string(text::languageCode(language))}, {"timeLimitMs", timeLimit_.count()}};
    return process_->exchange(
        withAttachment(header.dump(), withSnapshot ? encodedTexts + encodeSnapshot(restricted) : encodedTexts),
        deadline);
  };
  const auto replyOf = [](const WorkerProcess::Answer& answer) {
    return answer.status == WorkerProcess::Status::ok ? Json::parse(splitAttachment(answer.reply).first) : Json();
  };
  WorkerProcess::Answer answer = send(fresh);
  try {
    Json reply = replyOf(answer);
    if (!fresh && reply.contains("needSnapshot")) {
      // A new worker, or another batch's snapshot in between: send this one in full.
      answer = send(true);
      reply = replyOf(answer);
    }
    if (answer.status != WorkerProcess::Status::ok)
      return withoutExpressions(texts, restricted, language, failureText(answer.status, language));
    if (reply.value("resultsAttached", false)) {
      std::string_view attached = splitAttachment(answer.reply).second;
      auto results = takeResults(attached);
      if (results && attached.empty() && results->size() == texts.size()) return std::move(*results);
      throw std::invalid_argument("results: not readable");
    }
    if (reply.contains("timeout")) {
      // The worker gave up at the deadline; it is discarded like one that did not answer.
      process_->discard();
      return withoutExpressions(texts, restricted, language, failureText(WorkerProcess::Status::timeout, language));
    }
    std::string error = reply.value("error", "");
    if (error.empty()) error = text::message(language, "common.unknownError");
    return withoutExpressions(texts, restricted, language, error);
  } catch (const std::exception&) {
    // Not an answer of the worker's protocol: a worker that says such things is not reused.
    process_->discard();
    return withoutExpressions(texts, restricted, language, text::message(language, "common.unknownError"));
  }
}

}  // namespace velmora::execution
