#include "core/execution/script_syntax.h"

#include "core/execution/jsc_strings.h"

#include <stdexcept>

namespace velmora::execution {
namespace prelude {
extern const std::string_view source;
}

// A context of its own with the prelude, whose `checkScript` is the compile step of `runScript`.
// The prelude needs no host function for it, so the host object stays empty.
struct ScriptSyntaxCheck::Engine {
  Engine() : context(JSGlobalContextCreate(nullptr)) {
    JSValueRef exception = nullptr;
    JSValueRef factory =
        JSEvaluateScript(context, jsString(prelude::source).get(), nullptr, jsString("prelude.js").get(), 1, &exception);
    JSValueRef host = JSObjectMake(context, nullptr, nullptr);
    JSObjectRef api = nullptr;
    if (factory && !exception) {
      JSValueRef made = JSObjectCallAsFunction(context, JSValueToObject(context, factory, nullptr), nullptr, 1, &host, &exception);
      if (made && !exception) api = JSValueToObject(context, made, nullptr);
    }
    if (api) {
      JSValueRef member = JSObjectGetProperty(context, api, jsString("checkScript").get(), nullptr);
      if (JSValueIsObject(context, member)) check = JSValueToObject(context, member, nullptr);
    }
    if (!check) {
      const std::string reason = exception ? text(context, exception) : "checkScript missing";
      JSGlobalContextRelease(context);
      throw std::runtime_error("prelude: " + reason);
    }
    JSValueProtect(context, check);
  }
  ~Engine() {
    JSValueUnprotect(context, check);
    JSGlobalContextRelease(context);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  JSGlobalContextRef context;
  JSObjectRef check = nullptr;
};

ScriptSyntaxCheck::ScriptSyntaxCheck() : engine_(std::make_unique<Engine>()) {}
ScriptSyntaxCheck::~ScriptSyntaxCheck() = default;

std::optional<std::string> ScriptSyntaxCheck::error(std::string_view code) {
  JSContextRef context = engine_->context;
  JSValueRef argument = JSValueMakeString(context, jsString(code).get());
  JSValueRef exception = nullptr;
  JSValueRef answer = JSObjectCallAsFunction(context, engine_->check, nullptr, 1, &argument, &exception);
  if (exception) return text(context, exception);
  if (!answer || JSValueIsNull(context, answer)) return std::nullopt;
  return text(context, answer);
}

}  // namespace velmora::execution
