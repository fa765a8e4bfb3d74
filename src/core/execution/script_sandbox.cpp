/*
 * Hands a script to the worker process as one JSON message and folds each way the exchange can end
 * into a ScriptOutcome. A failed exchange, a timeout reported by the worker, an error reply and an
 * unusable reply all end up in `error`, while a Groovy script is answered with `skipped` before
 * the worker is involved.
 */
#include "core/execution/script_sandbox.h"

#include "core/execution/script_json.h"
#include "core/execution/worker_process.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velmora::execution {
namespace {

// A script that did not finish leaves no usable partial outcome.
ScriptOutcome failed(std::string error) {
  ScriptOutcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

std::string failureText(WorkerProcess::Status status, std::chrono::milliseconds limit, text::Language language) {
  switch (status) {
    case WorkerProcess::Status::timeout:
      // Whole seconds, rounded down: 5000 ms gives "5", and so does 5500 ms.
      return text::message(language, "script.timeout", {{"s", std::to_string(limit.count() / 1000)}});
    case WorkerProcess::Status::memory: return text::message(language, "script.memory");
    case WorkerProcess::Status::unavailable: return text::message(language, "run.noScripts");
    default: return text::message(language, "script.aborted");
  }
}

}  // namespace

ScriptSandbox::ScriptSandbox(std::chrono::milliseconds timeLimit, std::size_t memoryLimitMb, std::string workerProgram)
    : timeLimit_(timeLimit),
      process_(std::make_unique<WorkerProcess>(memoryLimitMb,
                                               workerProgram.empty() ? jsWorkerProgram() : std::move(workerProgram))) {}

// Defined here because the header only forward-declares WorkerProcess, and unique_ptr needs the
// complete type to delete it.
ScriptSandbox::~ScriptSandbox() = default;

ScriptOutcome ScriptSandbox::runScript(const ScriptRequest& request, text::Language language) {
  // The limit is applied twice: as this deadline on the exchange, and as `timeLimitMs` for the
  // worker itself. Serialising the request already uses up some of the deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeLimit_;
  if (request.language == "groovy") {
    ScriptOutcome outcome;
    outcome.skipped = text::message(language, "run.groovy");
    return outcome;
  }
  Json message{{"op", "script"}, {"input", toJson(request)}, {"locale", std::string(text::languageCode(language))},
               {"timeLimitMs", timeLimit_.count()}};
  WorkerProcess::Answer answer =
      process_->exchange(message.dump(-1, ' ', false, Json::error_handler_t::replace), deadline);
  if (answer.status != WorkerProcess::Status::ok) return failed(failureText(answer.status, timeLimit_, language));
  try {
    const Json reply = Json::parse(answer.reply);
    // Decoding stays inside the try, so a malformed outcome is handled like a reply that does not
    // parse.
    if (reply.contains("output")) return scriptOutcomeFromJson(reply.at("output"));
    if (reply.contains("timeout")) {
      process_->discard();
      return failed(failureText(WorkerProcess::Status::timeout, timeLimit_, language));
    }
    if (reply.contains("error")) return failed(reply.value("error", text::message(language, "common.unknownError")));
    // Caught just below. A reply that is valid JSON but not an object also gets here, since
    // contains() is false for it.
    throw std::invalid_argument("not an answer");
  } catch (const std::exception&) {
    // Not an answer of the worker's protocol: a worker that says such things is not reused.
    process_->discard();
    return failed(failureText(WorkerProcess::Status::died, timeLimit_, language));
  }
}

}  // namespace velmora::execution
