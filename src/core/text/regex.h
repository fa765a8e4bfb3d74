#pragma once
// Regular expressions with JavaScript syntax and flags, on UTF-8 text (PCRE2 with JIT).
// A match limit ends pathological patterns with an error instead of running for ever.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::text {

// A pattern or flag the engine rejects, or a match that hit the work limit; the message
// is the engine's own text.
class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsRegex {
 public:
  // Flags as in JavaScript: d g i m s u v y (each at most once); throws RegexError.
  JsRegex(std::string_view pattern, std::string_view flags);
  ~JsRegex();
  JsRegex(JsRegex&&) noexcept;
  JsRegex& operator=(JsRegex&&) noexcept;

  // One match: byte offsets into the subject of the whole match and of each group
  // (a group that took no part is nullopt).
  struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::optional<std::pair<std::size_t, std::size_t>>> groups;
  };

  // `regex.test(subject)` for a fresh regex: true when the pattern matches somewhere
  // (at the start only with the sticky flag). Throws RegexError on the match limit.
  bool test(std::string_view subject) const;
  // The first match starting at byte `from` or later (at `from` exactly when sticky).
  std::optional<Match> exec(std::string_view subject, std::size_t from = 0) const;

  bool global() const { return global_; }
  bool sticky() const { return sticky_; }

 private:
  struct Code;
  std::unique_ptr<Code> code_;
  bool global_ = false;
  bool sticky_ = false;
};

}  // namespace velmora::text
