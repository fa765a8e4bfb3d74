#pragma once
// Batch expansion: ordinary placeholders are expanded in place; a batch that may contain an
// inline expression goes to the expression worker, a process of its own with 1000 ms per batch.
#include "core/execution/expansion.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace velmora::execution {

class WorkerProcess;

class ExpressionWorker {
 public:
  // `timeLimit` per batch, counted from the hand-over; the worker is started on first need.
  // `workerProgram` "": the installed worker (tests pass stand-ins).
  explicit ExpressionWorker(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(1000),
                            std::size_t memoryLimitMb = 512, std::string workerProgram = "");
  ~ExpressionWorker();
  ExpressionWorker(const ExpressionWorker&) = delete;
  ExpressionWorker& operator=(const ExpressionWorker&) = delete;

  // One result per text, in order. Never fails: a time-out or a worker failure expands the
  // texts without expressions and gives each that single error. Thread-safe.
  std::vector<ExpansionResult> expandAll(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot,
                                         text::Language language);

  // Whether a worker process is running (it is not before the first expression).
  bool workerRunning() const;

 private:
  // The key of `snapshot` for the worker and whether the worker must be sent it in full: the
  // worker keeps the last snapshot sent, so a batch with the same one names it by key only.
  std::pair<std::uint64_t, bool> snapshotKey(const ExpansionSnapshot& snapshot);

  std::chrono::milliseconds timeLimit_;
  std::unique_ptr<WorkerProcess> process_;
  std::mutex sentMutex_;
  ExpansionSnapshot sent_;
  std::uint64_t sentKey_ = 0;  // 0: none sent yet
};

}  // namespace velmora::execution
