#include "core/execution/js_worker.h"

#include "base/utf8.h"
#include "core/execution/expansion.h"
#include "core/execution/expansion_json.h"
#include "core/execution/expansion_wire.h"
#include "core/execution/expression_code.h"
#include "core/execution/jsc_private.h"
#include "core/execution/jsc_strings.h"
#include "core/execution/path_functions.h"
#include "core/execution/worker_channel.h"
#include "core/execution/worker_confinement.h"
#include "core/execution/worker_process.h"
#include "core/paths/jsonpath.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace velmora::execution {
namespace prelude {
// `extern` is needed because a namespace-scope constant would otherwise have internal linkage. The
// text must evaluate to a function that takes the host object and returns the object whose members
// `Context::call` looks up.
extern const std::string_view source;
}

namespace {

// The catalogue keys `pm.<name>` whose templates the prelude's `pm` object fills in.
constexpr const char* pmMessageKeys[] = {
    "not", "unsupported", "noResponse", "equal", "eql", "include", "property", "propertyValue", "type",
    "above", "below", "least", "most", "value", "truthy", "empty", "exist", "match", "oneOf", "length",
    "status", "header", "headerValue", "jsonBody", "jsonBodyPath", "jsonBodyValue", "within", "keys", "body"};

using Clock = std::chrono::steady_clock;

JSValueRef makeText(JSContextRef context, std::string_view utf8) {
  return JSValueMakeString(context, jsString(utf8).get());
}

JSObjectRef makeError(JSContextRef context, std::string_view message) {
  JSValueRef argument = makeText(context, message);
  return JSObjectMakeError(context, 1, &argument, nullptr);
}

// "TypeError: message" for an error object, else the value's text.
std::string errorText(JSContextRef context, JSValueRef value) {
  if (JSValueIsObject(context, value)) {
    JSObjectRef object = JSValueToObject(context, value, nullptr);
    JSValueRef name = JSObjectGetProperty(context, object, jsString("name").get(), nullptr);
    JSValueRef message = JSObjectGetProperty(context, object, jsString("message").get(), nullptr);
    if (JSValueIsString(context, name) && JSValueIsString(context, message))
      return text(context, name) + ": " + text(context, message);
  }
  return text(context, value);
}

// ---- native functions with C++ bodies ----------------------------------------------------

using NativeBody = std::function<JSValueRef(JSContextRef, std::size_t, const JSValueRef[], JSValueRef*)>;

// The body sits in the function object's private slot. A C++ exception must not unwind through the
// engine's frames, so it is turned into a JavaScript error here.
JSValueRef callNative(JSContextRef context, JSObjectRef function, JSObjectRef, std::size_t count,
                      const JSValueRef arguments[], JSValueRef* exception) {
  auto* body = static_cast<NativeBody*>(JSObjectGetPrivate(function));
  try {
    return (*body)(context, count, arguments, exception);
  } catch (const std::exception& error) {
    *exception = makeError(context, error.what());
    return JSValueMakeUndefined(context);
  }
}

// Called when the engine frees the function object, which owns the body that `native` allocated.
void finalizeNative(JSObjectRef object) { delete static_cast<NativeBody*>(JSObjectGetPrivate(object)); }

JSClassRef nativeFunctionClass() {
  JSClassDefinition definition = kJSClassDefinitionEmpty;
  definition.className = "NativeFunction";
  definition.callAsFunction = callNative;
  definition.finalize = finalizeNative;
  return JSClassCreate(&definition);
}

// A missing argument reads as an empty text, so the host functions need no count checks of their
// own.
std::string argument(JSContextRef context, std::size_t count, const JSValueRef arguments[], std::size_t index) {
  return index < count ? text(context, arguments[index]) : std::string();
}

// ---- the worker --------------------------------------------------------------------------

// A reply: its JSON, and what travels behind it (expansion_wire.h), if anything.
struct Answer {
  Answer() = default;
  // Deliberately not `explicit`: the handlers can return a plain Json. An empty attachment means
  // that the reply is sent as bare JSON.
  Answer(Json json, std::string attachment = {}) : json(std::move(json)), attachment(std::move(attachment)) {}
  Json json;
  std::string attachment;
};

class Worker {
 public:
  Worker() : group_(JSContextGroupCreate()), functionClass_(nativeFunctionClass()) {}
  ~Worker() {
    // The context goes first: its destructor unprotects objects and releases a context that lives
    // in the group, and its host functions hold a pointer to this worker.
    context_.reset();
    JSClassRelease(functionClass_);
    JSContextGroupRelease(group_);
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  explicit Worker(WorkerProbe probe) : Worker() { probe_ = probe; }

  // The deadline counts from the arrival here. `terminated_` must be cleared first, or one
  // time-out would make the evaluator refuse the expressions of later requests.
  Answer handle(const Json& request, std::string_view attachment = {}) {
    language_ = text::languageFromTag(request.value("locale", "en"));
    deadline_ = Clock::now() + std::chrono::milliseconds(request.value("timeLimitMs", 1000));
    terminated_ = false;
    const std::string op = request.value("op", "");
    if (op == "expand") return expand(request, attachment);
    if (op == "script") return script(request);
    if (op == "probe" && probe_) return Json{{"probe", probe_(request.value("what", ""))}};
    return Json{{"error", "unknown request " + op}};
  }

 private:
  // The factories of compiled expressions by their code, kept across requests (a bounded
  // number): compiling dominates a cheap expression, and a body repeats the same few.
  class CompiledExpressions {
   public:
    explicit CompiledExpressions(JSContextRef context) : context_(context) {}
    ~CompiledExpressions() { clear(); }
    CompiledExpressions(const CompiledExpressions&) = delete;
    CompiledExpressions& operator=(const CompiledExpressions&) = delete;

    JSObjectRef find(std::string_view code) const {
      auto found = factories_.find(code);
      return found == factories_.end() ? nullptr : found->second;
    }
    // Kept from the collector until cleared: no script object reaches it.
    void add(std::string_view code, JSObjectRef factory) {
      // There is no eviction by age: the 1001st distinct code finds 1000 entries, empties the map
      // and becomes its single entry. Clearing comes before the new factory is protected, so that
      // one stays.
      if (factories_.size() >= limit) clear();
      JSValueProtect(context_, factory);
      factories_.emplace(std::string(code), factory);
    }

   private:
    static constexpr std::size_t limit = 1000;
    void clear() {
      // Protection is counted, so each `JSValueProtect` in `add` needs its counterpart here, or
      // the factory could not be collected.
      for (const auto& [code, factory] : factories_) JSValueUnprotect(context_, factory);
      factories_.clear();
    }
    JSContextRef context_;
    std::map<std::string, JSObjectRef, std::less<>> factories_;
  };

  // The worker's one global context with the prelude. Scripts and expressions get fresh
  // objects and functions from it for every run.
  class Context {
   public:
    // The prelude evaluates to a factory function; calling it with the host object gives the API
    // object that `call` uses.
    explicit Context(Worker& worker) : context_(JSGlobalContextCreateInGroup(worker.group_, nullptr)) {
      JSValueRef exception = nullptr;
      JSValueRef factory = JSEvaluateScript(context_, jsString(prelude::source).get(), nullptr,
                                            jsString("prelude.js").get(), 1, &exception);
      JSValueRef host = worker.hostObject(context_);
      api_ = JSValueToObject(context_, JSObjectCallAsFunction(context_, JSValueToObject(context_, factory, nullptr),
                                                               nullptr, 1, &host, &exception),
                             nullptr);
      if (!api_ || exception) throw std::runtime_error("prelude: " + text(context_, exception));
      // Held across requests but reachable from no script object: without this the collector
      // frees it, and every later call fails.
      JSValueProtect(context_, api_);
    }
    ~Context() {
      // Released by hand because the cache unprotects its factories through `context_`; member
      // destruction would come after the context is already released.
      expressions_.reset();
      if (api_) JSValueUnprotect(context_, api_);
      JSGlobalContextRelease(context_);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    JSGlobalContextRef get() const { return context_; }
    // Calls a function of the prelude's answer; exceptions land in `exception`. The functions
    // are looked up once: they stay reachable through the protected answer.
    JSValueRef call(std::string_view name, std::initializer_list<JSValueRef> arguments, JSValueRef* exception) {
      auto found = functions_.find(name);
      if (found == functions_.end()) {
        JSValueRef member = JSObjectGetProperty(context_, api_, jsString(name).get(), nullptr);
        found = functions_.emplace(name, JSValueToObject(context_, member, nullptr)).first;
      }
      return JSObjectCallAsFunction(context_, found->second, nullptr, arguments.size(), std::data(arguments),
                                    exception);
    }

    CompiledExpressions& expressions() { return *expressions_; }

   private:
    JSGlobalContextRef context_;
    JSObjectRef api_ = nullptr;
    std::map<std::string, JSObjectRef, std::less<>> functions_;
    // Relies on `context_` being declared earlier and therefore already initialized.
    std::unique_ptr<CompiledExpressions> expressions_ = std::make_unique<CompiledExpressions>(context_);
  };

  // The engine object takes ownership of the heap copy; `finalizeNative` deletes it.
  JSObjectRef native(JSContextRef context, NativeBody body) {
    return JSObjectMake(context, functionClass_, new NativeBody(std::move(body)));
  }

  void setMember(JSContextRef context, JSObjectRef object, const char* name, JSValueRef value) {
    JSObjectSetProperty(context, object, jsString(name).get(), value, kJSPropertyAttributeReadOnly, nullptr);
  }

  // The functions built here capture `this`, so the worker must outlive the context they belong
  // to.
  JSObjectRef hostObject(JSContextRef context) {
    JSObjectRef host = JSObjectMake(context, nullptr, nullptr);
    setMember(context, host, "randomUUID", native(context, [this](JSContextRef c, std::size_t, const JSValueRef*, JSValueRef*) {
                return makeText(c, randomUuid());
              }));
    setMember(context, host, "monotonicMs", native(context, [](JSContextRef c, std::size_t, const JSValueRef*, JSValueRef*) {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                return JSValueMakeNumber(c, std::chrono::duration<double, std::milli>(now).count());
              }));
    setMember(context, host, "expandDeeper",
              native(context, [this](JSContextRef c, std::size_t n, const JSValueRef* a, JSValueRef* exception) {
                // The innermost running expression is the last entry. Outside any expression the
                // stack is empty, and the script gets an error.
                if (expanders_.empty()) {
                  *exception = makeError(c, "context.expand is not available here");
                  return JSValueMakeUndefined(c);
                }
                return makeText(c, (*expanders_.back())(argument(c, n, a, 0)));
              }));
    setMember(context, host, "work", native(context, [this](JSContextRef c, std::size_t, const JSValueRef*, JSValueRef*) {
                // Runs what `insideEngine` has left for it; without pending work the call does
                // nothing.
                if (pendingWork_) pendingWork_();
                return JSValueMakeUndefined(c);
              }));
    setMember(context, host, "expand", native(context, [this](JSContextRef c, std::size_t n, const JSValueRef* a, JSValueRef*) {
                return makeText(c, scriptExpand(argument(c, n, a, 0), argument(c, n, a, 1), argument(c, n, a, 2)));
              }));
    setMember(context, host, "xpath", native(context, [this](JSContextRef c, std::size_t n, const JSValueRef* a, JSValueRef*) {
                auto found = xpathFirstText(argument(c, n, a, 0), argument(c, n, a, 1), language_, argument(c, n, a, 2));
                // Null tells "nothing found" apart from a match whose text is empty.
                return found ? makeText(c, *found) : JSValueMakeNull(c);
              }));
    setMember(context, host, "jsonPath", native(context, [this](JSContextRef c, std::size_t n, const JSValueRef* a, JSValueRef*) {
                return makeText(c, jsonPathValue(jsonPaths_, argument(c, n, a, 0), argument(c, n, a, 1), language_));
              }));
    return host;
  }

  std::string randomUuid() {
    std::uniform_int_distribution<unsigned> byte(0, 255);
    unsigned char b[16];
    for (auto& x : b) x = static_cast<unsigned char>(byte(random_));
    // Sets the version 4 and variant bits of a random UUID: a byte 0xFF becomes 0x4F here and 0xBF
    // in the next step.
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    // 32 hex digits, 4 hyphens and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return out;
  }

  // ---- time limit ----

  static bool shouldTerminate(JSContextRef, void* data) {
    auto* self = static_cast<Worker*>(data);
    // The engine calls this when the armed limit runs out, but the steady clock decides. If time
    // is left, the limit is armed again for the remainder; otherwise returning true ends the
    // running code.
    if (Clock::now() >= self->deadline_) {
      self->terminated_ = true;
      return true;
    }
    self->armTimeLimit();
    return false;
  }

  void armTimeLimit() {
    const double left = std::chrono::duration<double>(deadline_ - Clock::now()).count();
    // The floor keeps the limit positive once the deadline has passed: -0.2 s left still arms 1
    // ms, so the callback fires soon.
    JSContextGroupSetExecutionTimeLimit(group_, std::max(left, 0.001), &Worker::shouldTerminate, this);
  }

  // ---- expressions ----

  Evaluator evaluator(Context& context) {
    // An evaluation is a value, or an empty value with an error message. The returned function
    // keeps references to this worker and the context, so it must not outlive either.
    return [this, &context](std::string_view code, const ExpandDeeper& deeper) -> Evaluation {
      // After a time-out the rest is not evaluated. This message does not reach the caller,
      // because the request is answered with `timeout`.
      if (terminated_) return {{}, "terminated"};
      JSContextRef c = context.get();
      JSValueRef exception = nullptr;
      JSObjectRef factory = context.expressions().find(code);
      if (!factory) {
        const std::string body = expressionBody(code);
        // Code without statements, such as a lone `;`, gives an empty value and no error, and
        // skips the compiler.
        if (body.empty()) return {};
        JSValueRef compiled = context.call("compileExpression", {makeText(c, body)}, &exception);
        if (exception || !compiled) return {{}, terminated_ ? "terminated" : text(c, exception)};
        // The prelude reports a compile error as a text instead of a factory; such code is not
        // cached.
        if (JSValueIsString(c, compiled)) return {{}, text(c, compiled)};
        factory = JSValueToObject(c, compiled, nullptr);
        // Stored under the original code, not the rewritten body, so a hit also saves the
        // rewriting.
        context.expressions().add(code, factory);
      }
      // A stack, because expanding deeper can evaluate another expression: the inner one pushes
      // its own expander, and the pop gives the outer one its expander back.
      expanders_.push_back(&deeper);
      JSValueRef answer = context.call("evaluateExpression", {factory}, &exception);
      expanders_.pop_back();
      if (exception || !answer) return {{}, terminated_ ? "terminated" : text(c, exception)};
      // A text is the value; anything else is [the error's message].
      if (JSValueIsString(c, answer)) return {text(c, answer), std::nullopt};
      return {{}, text(c, JSObjectGetPropertyAtIndex(c, JSValueToObject(c, answer, nullptr), 0, nullptr))};
    };
  }

  // Runs `work` inside one call into the script engine. The engine pays for every entry from
  // outside (it arms its watchdog timer, reads the thread's CPU clock, drains microtasks); paid
  // per expression, that cost more than the expressions themselves. C++ exceptions of `work`
  // come out here unchanged.
  void insideEngine(Context& context, const std::function<void()>& work) {
    std::exception_ptr failure;
    // Failures are carried across the engine in `failure`, since they must not unwind through its
    // frames. The function refers to locals of this call, which is why it is cleared right after
    // the engine returns.
    pendingWork_ = [&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    };
    JSValueRef exception = nullptr;
    context.call("enter", {}, &exception);
    pendingWork_ = nullptr;
    if (failure) std::rethrow_exception(failure);
  }

  Answer expand(const Json& request, std::string_view attachment) {
    // Reading the texts advances `attachment`, so what remains must be the snapshot. Unreadable
    // input throws, and the main loop answers with an error.
    const std::optional<std::vector<std::string>> texts = takeTexts(attachment);
    if (!texts) throw std::invalid_argument("texts: not readable");
    const std::uint64_t key = request.value("snapshotKey", std::uint64_t{0});
    if (request.value("snapshotAttached", false)) {
      auto sent = takeSnapshot(attachment);
      // The stored snapshot and key change only after this check, so a bad request leaves the
      // earlier pair intact.
      if (!sent || !attachment.empty()) throw std::invalid_argument("snapshot: not readable");
      expansionSnapshot_ = std::move(*sent);
      expansionKey_ = key;
    } else if (key == 0 || key != expansionKey_) {
      // Key 0 is refused even though `expansionKey_` starts at 0; otherwise a request could match
      // before a snapshot under a real key has arrived.
      return Json{{"needSnapshot", true}};
    }
    snapshot_ = &expansionSnapshot_;
    Context& context = sharedContext();
    useSystem(context);
    const Evaluator evaluate = evaluator(context);
    std::vector<ExpansionResult> results;
    results.reserve(texts->size());
    armTimeLimit();
    insideEngine(context, [&] {
      for (const auto& item : *texts) {
        results.push_back(expandText(item, *snapshot_, &evaluate, language_));
        // The results are then fewer than the texts, but they are dropped: the reply below is
        // `timeout`.
        if (terminated_) break;
      }
    });
    if (terminated_) return Json{{"timeout", true}};
    return {Json{{"resultsAttached", true}}, encodeResults(results)};
  }

  // The system properties that `System` reads in this request's expressions.
  void useSystem(Context& context) {
    // The context keeps the properties between requests, so equal contents need no new transfer,
    // even when they come from another snapshot.
    if (systemInUse_ == snapshot_->system) return;
    JSValueRef exception = nullptr;
    context.call("useSystem", {makeText(context.get(), Json(snapshot_->system).dump())}, &exception);
    // An empty optional equals no map, so the next request tries again.
    if (exception) systemInUse_.reset();
    else systemInUse_ = snapshot_->system;
  }

  // One context per worker process, made on first use: creating a context costs about a
  // millisecond, more than a whole script. Each script and expression still gets fresh objects;
  // the prelude holds its own references to the built-ins it relies on. A time-out ends the
  // process and with it the context.
  Context& sharedContext() {
    if (!context_) {
      context_ = std::make_unique<Context>(*this);
      // A promise rejected without a handler (a dynamic import, say) fails the script.
      JSGlobalContextSetUnhandledRejectionCallback(
          context_->get(),
          native(context_->get(), [this](JSContextRef c, std::size_t n, const JSValueRef* a, JSValueRef*) {
            // The callback receives the promise and then the reason. The first reason is kept;
            // later ones do not replace it.
            if (!rejection_ && n > 1) rejection_ = errorText(c, a[1]);
            return JSValueMakeUndefined(c);
          }),
          nullptr);
    }
    return *context_;
  }


  // ---- scripts ----

  std::string scriptExpand(const std::string& textToExpand, const std::string& scopesJson,
                           const std::string& assignedJson) {
    // Works on a copy, so the values a script has set so far affect this expansion and not the
    // request's snapshot.
    ExpansionSnapshot snapshot = *snapshot_;
    const Json scopes = Json::parse(scopesJson);
    // Wrapping the values as "system" reuses that reader for any scope: {"x": {"a": "1"}} puts a=1
    // into scope x, replacing what the scope held.
    for (const auto& [name, values] : scopes.items())
      snapshot.scopes[name] = snapshotFromJson(Json{{"system", values}}).system;
    ValueMap context = snapshot.context.value_or(ValueMap{});
    const Json assigned = Json::parse(assignedJson);
    // Assigned values win over snapshot values of the same name. A value that is not a string
    // throws, which `callNative` turns into a JavaScript error.
    for (const auto& [name, value] : assigned.items()) context[name] = value.get<std::string>();
    snapshot.context = std::move(context);
    const Evaluator evaluate = evaluator(*scriptContext_);
    return expandText(textToExpand, snapshot, &evaluate, language_).text;
  }

  Json script(const Json& request) {
    const Json& input = request.at("input");
    scriptSnapshot_ = input.contains("snapshot") ? snapshotFromJson(input.at("snapshot")) : ExpansionSnapshot{};
    snapshot_ = &scriptSnapshot_;
    Context& context = sharedContext();
    useSystem(context);
    scriptContext_ = &context;
    rejection_.reset();
    Json messages{{"assertFailed", text::message(language_, "script.assertFailed")},
                  {"failed", text::message(language_, "script.failed")}};
    // The `pm` texts go over as templates; the prelude fills their placeholders.
    for (const char* key : pmMessageKeys) messages[key] = text::message(language_, std::string("pm.") + key);
    JSContextRef c = context.get();
    armTimeLimit();
    JSValueRef exception = nullptr;
    JSValueRef answer = context.call("runScript", {makeText(c, input.dump()), makeText(c, messages.dump())}, &exception);
    scriptContext_ = nullptr;
    if (terminated_) return Json{{"timeout", true}};
    if (exception || !answer) {
      return Json{{"output", {{"logs", Json::array()}, {"changes", Json::array()}, {"context", Json::object()},
                              {"error", text(c, exception)}}}};
    }
    Json output = Json::parse(text(c, answer));
    if (rejection_ && !output.contains("error")) output["error"] = *rejection_;
    return Json{{"output", std::move(output)}};
  }

  JSContextGroupRef group_;
  JSClassRef functionClass_;
  text::Language language_ = text::Language::en;
  Clock::time_point deadline_{};
  bool terminated_ = false;
  // The snapshot of expansion requests stays here under the engine's key, so that a batch with
  // the snapshot of the batch before need not carry it again.
  ExpansionSnapshot expansionSnapshot_;
  std::uint64_t expansionKey_ = 0;
  ExpansionSnapshot scriptSnapshot_;
  // Points at one of the two snapshots above, whichever the current request uses.
  const ExpansionSnapshot* snapshot_ = &scriptSnapshot_;
  // What the context's `System` currently holds; empty when that is unknown.
  std::optional<ValueMap> systemInUse_;
  std::vector<const ExpandDeeper*> expanders_;
  // Set while `script` runs its code; `scriptExpand` dereferences it without a check, so it must
  // not be called at other times.
  Context* scriptContext_ = nullptr;
  std::unique_ptr<Context> context_;
  std::optional<std::string> rejection_;
  std::function<void()> pendingWork_;
  std::mt19937_64 random_{std::random_device{}()};
  paths::JsonPaths jsonPaths_;
  WorkerProbe probe_ = nullptr;
};

// Read again and again through one descriptor opened before the worker is confined.
long residentMb(int statm) {
  char buffer[128];
  // Offset 0 on every call gives fresh figures without reopening the file; one byte is kept free
  // for the terminator.
  const ssize_t got = ::pread(statm, buffer, sizeof buffer - 1, 0);
  if (got <= 0) return 0;
  buffer[got] = '\0';
  long size = 0, resident = 0;
  // The second field counts resident pages: 25600 pages of 4 KiB are 102400 KiB, or 100 MB.
  // Unreadable figures count as 0.
  return std::sscanf(buffer, "%ld %ld", &size, &resident) == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
}

// What the script engine and the C library read from files on first use (time zone, collator,
// number and date formats) is loaded here, while files can still be read. Kept short: the first
// request waits for it.
void warmUp(Worker& worker) {
  ::tzset();
  const std::string code =
      "${=[new Date(0).toString(), new Date(0).toLocaleString('de-DE'), (1234.5).toLocaleString('en-US'),"
      " new Intl.NumberFormat('de').format(1e6), 'a'.localeCompare('b'), /a(b+)/i.test('ABB'), 'ä'.toUpperCase(),"
      " JSON.stringify({a: [1]}), Math.random()].join()}";
  // Goes through the regular request path, so the shared context and the prelude are ready as
  // well. No key is sent, so this empty snapshot is stored under 0 and cannot match a later
  // request.
  worker.handle(Json{{"op", "expand"}, {"snapshotAttached", true}, {"locale", "en"}, {"timeLimitMs", 5000}},
                encodeTexts({code}) + encodeSnapshot(ExpansionSnapshot{}));
}

// Whoever started the worker may have left descriptors open: it keeps only the channel
// (standard input and output) and standard error, before any user code can see the others.
void closeInheritedDescriptors() {
  if (::close_range(STDERR_FILENO + 1, ~0U, 0) == 0) return;
  const long last = ::sysconf(_SC_OPEN_MAX);
  for (long fd = STDERR_FILENO + 1; fd < (last > 0 ? last : 1024); ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

// The order matters: the statistics file is opened and the warm-up done while files can still be
// read, and confinement comes before any request.
int runJsWorker(int in, int out, std::size_t memoryLimitMb, WorkerProbe probe) {
  const int statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  // A thread of its own, so a long native call cannot hide a growing heap.
  std::thread([memoryLimitMb, statm] {
    while (true) {
      // `_exit` skips destructors, which could not run sensibly while the main thread is still
      // inside the engine. The exit code tells the parent that memory was the cause.
      if (static_cast<std::size_t>(residentMb(statm)) > memoryLimitMb) ::_exit(workerMemoryExitCode);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }).detach();
  Worker worker(probe);
  warmUp(worker);
  // If confinement fails, the process ends with its own exit code and no request is read.
  if (!confineWorker()) return workerUnconfinedExitCode;
  while (auto message = readFrame(in, std::nullopt)) {
    Answer reply;
    try {
      const auto [json, attachment] = splitAttachment(*message);
      reply = worker.handle(Json::parse(json), attachment);
    } catch (const std::exception& error) {
      // A request that throws is answered with its message, and the loop goes on to the next
      // frame.
      reply = Json{{"error", error.what()}};
    }
    // Invalid UTF-8 is replaced, because `dump` would otherwise throw here, outside the try block,
    // and end the worker.
    std::string frame = reply.json.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!reply.attachment.empty()) frame = withAttachment(std::move(frame), reply.attachment);
    if (!writeFrame(out, frame)) break;
  }
  return 0;
}

int jsWorkerMain(int argc, char** argv, WorkerProbe probe) {
  closeInheritedDescriptors();
  std::size_t memoryLimitMb = 512;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--memory-mb") == 0) memoryLimitMb = std::strtoul(argv[i + 1], nullptr, 10);
  return runJsWorker(STDIN_FILENO, STDOUT_FILENO, memoryLimitMb, probe);
}

}  // namespace velmora::execution
