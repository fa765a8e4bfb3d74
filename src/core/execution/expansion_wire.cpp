/*
 * Writes snapshots, texts and results as flat bytes and reads them back. The encoders append each
 * part in a fixed order with no field names, so each encoder and its matching take function must
 * keep the same order and change together. Reading goes through Reader, which moves a view forward
 * as it consumes, and through take, which commits that progress only if the whole part was read.
 * Parts laid one behind another can thus be taken in turn from the same view.
 */
#include "core/execution/expansion_wire.h"

#include <charconv>

namespace velmora::execution {
namespace {

// A number is written in decimal and ends with ':'; a text is its length and its bytes; a list
// or map is its count and its items (a map entry: name, value); an optional map is "0:"
// (absent) or "1:" and the map.
void putNumber(std::string& out, std::size_t number) {
  out += std::to_string(number);
  out += ':';
}

// The length counts bytes, so the text needs no escaping and may itself contain a colon: ab:c is
// written as 4:ab:c.
void putText(std::string& out, std::string_view text) {
  putNumber(out, text.size());
  out += text;
}

void putTexts(std::string& out, const std::vector<std::string>& texts) {
  putNumber(out, texts.size());
  for (const auto& text : texts) putText(out, text);
}

// A map with the one entry a = 1 becomes 1:1:a1:1, that is the count, the name and the value.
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

class Reader {
 public:
  // Keeps a reference to the view, so each successful read moves the view passed in, which must
  // outlive the reader.
  explicit Reader(std::string_view& bytes) : bytes_(bytes) {}

  bool number(std::size_t& value) {
    const char* end = bytes_.data() + bytes_.size();
    const auto [stop, error] = std::from_chars(bytes_.data(), end, value);
    // A number must be followed by a colon within the bytes, so stop is compared with end before
    // it is read. from_chars reports signs, spaces and values that overflow as errors. For 12:ab
    // the value is 12 and ab remains.
    if (error != std::errc() || stop == end || *stop != ':') return false;
    bytes_.remove_prefix(static_cast<std::size_t>(stop - bytes_.data()) + 1);
    return true;
  }

  bool text(std::string& value) {
    std::size_t size = 0;
    // The length is compared with what is left, since substr would otherwise quietly give a
    // shorter text.
    if (!number(size) || size > bytes_.size()) return false;
    value.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }

  bool texts(std::vector<std::string>& values) {
    std::size_t count = 0;
    if (!number(count)) return false;
    // Nothing is reserved from count, which is only a claim of the bytes; a count that is too high
    // fails at the first text that is missing.
    for (std::size_t i = 0; i < count; ++i)
      if (!text(values.emplace_back())) return false;
    return true;
  }

  bool map(ValueMap& map) {
    std::size_t count = 0;
    if (!number(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
      std::string name, value;
      if (!text(name) || !text(value)) return false;
      // If a name occurs twice, the later value wins.
      map.insert_or_assign(std::move(name), std::move(value));
    }
    return true;
  }

  bool optionalMap(std::optional<ValueMap>& map) {
    std::size_t present = 0;
    if (!number(present) || present > 1) return false;
    if (!present) return true;
    map.emplace();
    // The parameter hides the method of the same name, hence this->.
    return this->map(*map);
  }

 private:
  std::string_view& bytes_;
};

// Runs `read` on a reader over `bytes`; drops what it read only when it succeeded.
template <typename Value, typename Read>
std::optional<Value> take(std::string_view& bytes, Read read) {
  // Reading works on a copy of the view, so after a failure bytes still stands where it was and
  // the half-filled value is dropped.
  std::string_view rest = bytes;
  Reader reader(rest);
  Value value{};
  if (!read(reader, value)) return std::nullopt;
  bytes = rest;
  return value;
}

}  // namespace

// An empty snapshot is 0:0:0:0:0: for no scopes, system properties or environment entries and two
// absent maps.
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

std::string encodeTexts(const std::vector<std::string>& texts) {
  std::string out;
  putTexts(out, texts);
  return out;
}

std::string encodeResults(const std::vector<ExpansionResult>& results) {
  std::string out;
  putNumber(out, results.size());
  for (const auto& result : results) {
    putText(out, result.text);
    putTexts(out, result.unresolved);
    putTexts(out, result.errors);
  }
  return out;
}

std::optional<ExpansionSnapshot> takeSnapshot(std::string_view& bytes) {
  return take<ExpansionSnapshot>(bytes, [](Reader& reader, ExpansionSnapshot& snapshot) {
    std::size_t scopes = 0;
    if (!reader.number(scopes)) return false;
    for (std::size_t i = 0; i < scopes; ++i) {
      std::string name;
      ValueMap values;
      if (!reader.text(name) || !reader.map(values)) return false;
      snapshot.scopes.insert_or_assign(std::move(name), std::move(values));
    }
    // The && chain reads from left to right and stops at the first failure, so its order is the
    // order of the bytes.
    return reader.map(snapshot.system) && reader.map(snapshot.env) && reader.optionalMap(snapshot.steps) &&
           reader.optionalMap(snapshot.context);
  });
}

std::optional<std::vector<std::string>> takeTexts(std::string_view& bytes) {
  return take<std::vector<std::string>>(bytes, [](Reader& reader, auto& texts) { return reader.texts(texts); });
}

std::optional<std::vector<ExpansionResult>> takeResults(std::string_view& bytes) {
  return take<std::vector<ExpansionResult>>(bytes, [](Reader& reader, std::vector<ExpansionResult>& results) {
    std::size_t count = 0;
    if (!reader.number(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
      ExpansionResult& result = results.emplace_back();
      if (!reader.text(result.text) || !reader.texts(result.unresolved) || !reader.texts(result.errors)) return false;
    }
    return true;
  });
}

}  // namespace velmora::execution
