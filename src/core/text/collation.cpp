/*
 * Orders texts by the rules of a locale through an ICU collator that is built once per object and
 * reused for its comparisons. An unusable locale falls back to the root order, and a missing
 * collator or a failed comparison falls back to UTF-16 code-unit order, so callers get an order
 * instead of an error.
 */
#include "core/text/collation.h"

#include "core/text/js.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <string>

namespace velmora::text {

struct Collation::Impl {
  std::unique_ptr<icu::Collator> collator;
};

Collation::Collation(std::string_view locale) : impl_(std::make_unique<Impl>()) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale chosen = locale.empty() ? icu::Locale::getRoot()
                                      : icu::Locale::forLanguageTag(std::string(locale), status);
  if (U_FAILURE(status)) {
    // ICU functions return at once when handed a failed status, so it must be reset before the
    // collator is created.
    status = U_ZERO_ERROR;
    chosen = icu::Locale::getRoot();
  }
  impl_->collator.reset(icu::Collator::createInstance(chosen, status));
  if (U_FAILURE(status)) impl_->collator.reset();
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Collation::~Collation() = default;
Collation::Collation(Collation&&) noexcept = default;
Collation& Collation::operator=(Collation&&) noexcept = default;

int Collation::compare(std::string_view a, std::string_view b) const {
  // Without ICU data, code-unit order is the sensible fallback.
  if (!impl_ || !impl_->collator) return compareUtf16(a, b);
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult result = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                         icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                         status);
  if (U_FAILURE(status)) return compareUtf16(a, b);
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

int localeCompare(std::string_view a, std::string_view b, std::string_view locale) {
  return Collation(locale).compare(a, b);
}

}  // namespace velmora::text
