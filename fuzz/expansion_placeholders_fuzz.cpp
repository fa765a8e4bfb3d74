// The placeholder scanner and expansion without expressions on arbitrary text: no crash, no
// hang, and every listed occurrence lies inside the text with a matching end.
#include "core/execution/expansion.h"
#include "core/execution/expression_code.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velmora::execution;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& occurrence : listPlaceholders(text)) {
    if (occurrence.end > text.size() || occurrence.start + 3 > occurrence.end) std::abort();
    if (findPlaceholderEnd(text, occurrence.start + 2) != occurrence.end - 1) std::abort();
  }
  // The text as a value too, so references chain through it.
  ExpansionSnapshot snapshot;
  snapshot.scopes["Project"] = {{"a", text}, {"b", "${#Project#a}${a}"}};
  snapshot.context = ValueMap{{"a", text}};
  const ExpansionResult result = expandText(text, snapshot);
  // Fan-out of self-references is cut at a fixed amount of substituted text.
  if (result.text.size() > 64 * text.size() + 16 * 1024 * 1024) std::abort();
  (void)expressionBody(text);
  (void)restrictEnvironment({text}, snapshot);
  return 0;
}
