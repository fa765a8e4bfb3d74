/*
 * Writes an expansion snapshot as one flat byte string and reads it back. The bytes do not name
 * their parts, so encodeSnapshot and decodeSnapshot must go through scopes, system, env, steps and
 * context in the same order, and a change to one needs the same change in the other. Decoding is
 * all or nothing.
 */
#include "core/execution/snapshot_wire.h"

#include <charconv>

namespace velmora::execution {
namespace {

// Each text is its length in decimal, ':' and its bytes; a map is its entry count, then name
// and value of each entry. Optional maps are preceded by "0" (absent) or "1".
void putNumber(std::string& out, std::size_t number) {
  out += std::to_string(number);
  out += ':';
}

void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size());
  out += text;
}

// An entry "a" with value "xy" gives "1:1:a2:xy". As lengths mark the ends, names and values may
// contain ':' or any other byte.
void putMap(std::string& out, const ValueMap& map) {
  putNumber(out, map.size());
  for (const auto& [name, value] : map) {
    putText(out, name);
    putText(out, value);
  }
}

void putOptionalMap(std::string& out, const std::optional<ValueMap>& map) {
  putNumber(out, map ? 1 : 0);
  if (map) putMap(out, *map);
}

// Consumes a view of the caller's bytes from the front. After a false result the target may be
// partly filled, so the caller has to drop it.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool number(std::size_t& value) {
    const char* end = bytes_.data() + bytes_.size();
    const auto [stop, error] = std::from_chars(bytes_.data(), end, value);
    // Overflow and a missing digit show up in `error`. The test against `end` must come before
    // *stop, which would otherwise read past the view.
    if (error != std::errc() || stop == end || *stop != ':') return false;
    bytes_.remove_prefix(static_cast<std::size_t>(stop - bytes_.data()) + 1);
    return true;
  }

  bool text(std::string& value) {
    std::size_t size = 0;
    // The size is compared with what is left after its own prefix. Without this check substr would
    // quietly shorten the text and remove_prefix would be undefined.
    if (!number(size) || size > bytes_.size()) return false;
    value.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }

  bool map(ValueMap& map) {
    std::size_t count = 0;
    if (!number(count)) return false;
    // Nothing is reserved from `count`, so one that is too large simply ends at the first text
    // that cannot be read.
    for (std::size_t i = 0; i < count; ++i) {
      std::string name, value;
      if (!text(name) || !text(value)) return false;
      map.insert_or_assign(std::move(name), std::move(value));
    }
    return true;
  }

  bool optionalMap(std::optional<ValueMap>& map) {
    std::size_t present = 0;
    if (!number(present) || present > 1) return false;
    if (!present) return true;
    // Makes "1:0:" an empty map, as opposed to "0:", which leaves it unset.
    map.emplace();
    return this->map(*map);
  }

  bool done() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

}  // namespace

std::string encodeSnapshot(const ExpansionSnapshot& snapshot) {
  std::string out;
  putNumber(out, snapshot.scopes.size());
  for (const auto& [name, values] : snapshot.scopes) {
    putText(out, name);
    putMap(out, values);
  }
  putMap(out, snapshot.system);
  putMap(out, snapshot.env);
  putOptionalMap(out, snapshot.steps);
  putOptionalMap(out, snapshot.context);
  return out;
}

std::optional<ExpansionSnapshot> decodeSnapshot(std::string_view bytes) {
  Reader reader(bytes);
  ExpansionSnapshot snapshot;
  std::size_t scopes = 0;
  if (!reader.number(scopes)) return std::nullopt;
  for (std::size_t i = 0; i < scopes; ++i) {
    std::string name;
    ValueMap values;
    if (!reader.text(name) || !reader.map(values)) return std::nullopt;
    snapshot.scopes.insert_or_assign(std::move(name), std::move(values));
  }
  // The || chain reads strictly left to right, which keeps the wire order. done() comes last and
  // refuses leftover bytes.
  if (!reader.map(snapshot.system) || !reader.map(snapshot.env) || !reader.optionalMap(snapshot.steps) ||
      !reader.optionalMap(snapshot.context) || !reader.done())
    return std::nullopt;
  return snapshot;
}

}  // namespace velmora::execution
