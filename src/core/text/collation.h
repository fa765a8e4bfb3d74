#pragma once
// Locale-aware ordering of texts, like JavaScript's `a.localeCompare(b, locale)` (ICU).
#include <memory>
#include <string_view>

namespace velmora::text {

class Collation {
 public:
  // `locale` is a BCP 47 tag ("de-DE", "en"); empty means the root order.
  explicit Collation(std::string_view locale = "");
  ~Collation();
  Collation(Collation&&) noexcept;
  Collation& operator=(Collation&&) noexcept;

  // Negative, zero or positive. Case and accents take part at lower strength, as in the
  // web view's default `localeCompare`.
  int compare(std::string_view a, std::string_view b) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// One-off comparison; keep a Collation when sorting many texts.
int localeCompare(std::string_view a, std::string_view b, std::string_view locale = "");

}  // namespace velmora::text
