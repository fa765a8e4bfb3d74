// Compiles a JavaScript-style pattern once with PCRE2 and runs it over UTF-8 text, reporting byte
// offsets. The constructor turns the flags into compile options; exec does the matching and test
// only asks whether it found anything. Each exec call makes its own match data and limits, so
// nothing is carried from one match to the next. A mismatch is an empty optional, while other
// failures throw RegexError. The width macro has to come before pcre2.h, which picks its 8-bit
// function names from it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/text/regex.h"

#include <pcre2.h>

namespace velmora::text {
namespace {

// Work bounds: enough for any sensible pattern, small enough to end a catastrophic one
// within a fraction of a second.
constexpr std::uint32_t matchLimit = 5'000'000;
constexpr std::uint32_t depthLimit = 100'000;
// Counted in KiB, so this is 64 MiB. Like the depth limit, it binds the interpreter and not JIT
// code.
constexpr std::uint32_t heapLimitKiB = 64 * 1024;

std::string pcreMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  return length < 0 ? "regular expression error " + std::to_string(code)
                    : std::string(reinterpret_cast<const char*>(buffer), length);
}

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct ContextDeleter {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

}  // namespace

// Owns the compiled pattern. PCRE2 ignores a null pointer here, so a constructor that throws on a
// bad flag or pattern still cleans up.
struct JsRegex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

JsRegex::JsRegex(std::string_view pattern, std::string_view flags) : code_(std::make_unique<Code>()) {
  // JavaScript's `$` is the very end unless multiline; `[^]` matches anything; \u escapes.
  std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_ALT_BSUX |
                          PCRE2_MATCH_INVALID_UTF;
  std::string seen;
  for (char flag : flags) {
    // With the flags "gig", the second g is already in seen and throws.
    if (seen.find(flag) != std::string::npos)
      throw RegexError("Invalid regular expression flags '" + std::string(flags) + "'");
    seen.push_back(flag);
    switch (flag) {
      case 'i': options |= PCRE2_CASELESS; break;
      case 'm': options |= PCRE2_MULTILINE; break;
      case 's': options |= PCRE2_DOTALL; break;
      // The subject is always read as Unicode; \d, \w and \b stay ASCII as in JavaScript.
      case 'u': case 'v': break;
      // Only recorded for the caller; exec does not look at it.
      case 'g': global_ = true; break;
      case 'y': sticky_ = true; break;
      case 'd': break;
      default: throw RegexError("Invalid regular expression flags '" + std::string(flags) + "'");
    }
  }
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  pcre2_set_compile_extra_options(context, PCRE2_EXTRA_ALT_BSUX);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                              &offset, context);
  pcre2_compile_context_free(context);
  if (!code_->code)
    throw RegexError("Invalid regular expression: /" + std::string(pattern) + "/: " + pcreMessage(error) +
                     " at offset " + std::to_string(offset));
  // JIT is an optimisation; the interpreter is the fallback when it is unavailable.
  pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

// Defaulted here, where Code is complete, because unique_ptr needs the full type to delete it.
JsRegex::~JsRegex() = default;
JsRegex::JsRegex(JsRegex&&) noexcept = default;
JsRegex& JsRegex::operator=(JsRegex&&) noexcept = default;

std::optional<JsRegex::Match> JsRegex::exec(std::string_view subject, std::size_t from) const {
  // An offset equal to the size is allowed, since an empty match can sit at the very end.
  if (from > subject.size()) return std::nullopt;
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code_->code, nullptr));
  std::unique_ptr<pcre2_match_context, ContextDeleter> context(pcre2_match_context_create(nullptr));
  pcre2_set_match_limit(context.get(), matchLimit);
  pcre2_set_depth_limit(context.get(), depthLimit);
  pcre2_set_heap_limit(context.get(), heapLimitKiB);
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from,
                       sticky_ ? PCRE2_ANCHORED : 0, data.get(), context.get());
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw RegexError("Regular expression stopped: " + pcreMessage(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  std::uint32_t pairs = pcre2_get_ovector_count(data.get());
  std::uint32_t captures = 0;
  pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &captures);
  Match match;
  match.begin = ovector[0];
  match.end = ovector[1];
  for (std::uint32_t g = 1; g <= captures; ++g) {
    // rc is one more than the highest group that was set. For (a)|(b)|(c) on "b" it is 3: group 1
    // is unset, group 2 is (0, 1) and group 3 lies beyond rc, so groups becomes null, (0, 1),
    // null.
    if (g < pairs && g < static_cast<std::uint32_t>(rc) && ovector[2 * g] != PCRE2_UNSET)
      match.groups.emplace_back(std::make_pair(ovector[2 * g], ovector[2 * g + 1]));
    else
      match.groups.emplace_back(std::nullopt);
  }
  return match;
}

bool JsRegex::test(std::string_view subject) const { return exec(subject, 0).has_value(); }

}  // namespace velmora::text
