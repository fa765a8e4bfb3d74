// The worker's replies run through the wire reader, and the worker runs user code: arbitrary
// bytes must neither crash the reader nor read beyond them, and whatever it accepts must come
// back the same after writing it again.
#include "core/execution/expansion_wire.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace velmora::execution;

namespace {

template <typename Take, typename Encode>
void roundTrip(std::string_view bytes, Take take, Encode encode) {
  const std::string_view before = bytes;
  const auto value = take(bytes);
  if (!value) {
    if (bytes != before) std::abort();  // a refused part is left in place
    return;
  }
  const std::string again = encode(*value);
  std::string_view rest = again;
  if (take(rest) != value || !rest.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  roundTrip(bytes, takeTexts, encodeTexts);
  roundTrip(bytes, takeSnapshot, encodeSnapshot);
  roundTrip(bytes, takeResults, encodeResults);
  return 0;
}
