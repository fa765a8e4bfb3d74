#pragma once
// Whether script code compiles as a script step's does, checked in this process by the script
// sandbox's own engine and compile step: the code is parsed into a function that is never
// called, so nothing of it runs here (the sandbox's worker runs it, confined).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::execution {

class ScriptSyntaxCheck {
 public:
  ScriptSyntaxCheck();  // starts an engine of its own; throws std::runtime_error when it cannot
  ~ScriptSyntaxCheck();
  ScriptSyntaxCheck(const ScriptSyntaxCheck&) = delete;
  ScriptSyntaxCheck& operator=(const ScriptSyntaxCheck&) = delete;

  // The engine's message as a run of the step would report it ("SyntaxError: Unexpected token
  // ')'…"), or nothing when the code compiles.
  std::optional<std::string> error(std::string_view code);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace velmora::execution
