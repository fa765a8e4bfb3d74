#pragma once
// Texts between UTF-8 and the script engine's strings (internal to the execution module: it
// includes the engine's C API).
#include "core/execution/jsc_private.h"

#include <memory>
#include <string>
#include <string_view>

namespace velmora::execution {

// Invalid UTF-8 becomes U+FFFD, one per byte.
std::u16string toUtf16(std::string_view utf8);
// Lone surrogates become U+FFFD, as a UTF-8 encoder must.
std::string toUtf8(const JSChar* chars, std::size_t length);

struct StringDeleter {
  void operator()(OpaqueJSString* s) const { JSStringRelease(s); }
};
using JsString = std::unique_ptr<OpaqueJSString, StringDeleter>;

JsString jsString(std::string_view utf8);
// The value's text as JavaScript's String() gives it; empty when that throws.
std::string text(JSContextRef context, JSValueRef value);

}  // namespace velmora::execution
