#pragma once
// The one table of commands the web view (and velmora-cli) can call by name.
#include "api/arguments.h"
#include "api/reply.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::api {

// Hands the answer back exactly once, from any thread.
using Respond = std::function<void(Reply)>;

enum class Runs {
  immediate,  // only takes a lock and changes a table: runs on the calling thread
  async,      // may block or wait: runs on the runtime's pool
};

struct Command {
  Runs runs = Runs::async;
  // The named arguments the handler reads ("name?" for optional ones), as the page's
  // description of the commands lists them; the readers refuse any other name.
  std::vector<Parameter> parameters;
  // Decodes `args`, does the work, calls `respond` once (possibly later, from another thread).
  // May throw ArgumentError before doing anything.
  std::function<void(const Arguments& args, Respond respond)> handler;
};

class Runtime;

class CommandTable {
 public:
  void add(std::string name, Command command);
  bool contains(const std::string& name) const;
  std::vector<std::string> names() const;
  // The command of that name, or null.
  const Command* find(const std::string& name) const;

  // Runs `name` with `args` (a JSON object); `respond` gets the reply exactly once.
  // Async commands run on `runtime`'s pool, each holding its command (and what the handler
  // keeps) until it ends, so the table may go while work it started still runs; unknown names
  // and decoding failures answer at once.
  void dispatch(const std::string& name, const Json& args, Runtime& runtime, Respond respond) const;

 private:
  std::map<std::string, std::shared_ptr<const Command>, std::less<>> commands_;
};

}  // namespace velmora::api
