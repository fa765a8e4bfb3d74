// JSON first (fast, and most descriptions are JSON), YAML through yaml-cpp's event parser so that
// aliases can be counted and the nesting bounded before anything is expanded.
#include "core/imports/structured_text.h"

#include "core/text/nesting.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/parser.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace velmora::imports {
namespace {

// Deeper documents are refused (text::maxNestingDepth): the walks over a description recurse.
// Values all aliases of a YAML document may copy together (each copies its anchor's value).
constexpr std::size_t maxAliasedValues = 1'000'000;

struct Refused : std::runtime_error {
  explicit Refused(const char* what, std::optional<StructuredRefusal> limit = std::nullopt)
      : std::runtime_error(what), limit(limit) {}
  std::optional<StructuredRefusal> limit;  // set when a bound refused the text, not its form
};

// Plain scalars by the YAML 1.2 core schema.
Json plainScalar(const std::string& text) {
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return nullptr;
  if (text == "true" || text == "True" || text == "TRUE") return true;
  if (text == "false" || text == "False" || text == "FALSE") return false;
  char first = text.front();
  if (first != '-' && first != '+' && first != '.' && (first < '0' || first > '9')) return text;
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  std::int64_t integer = 0;
  // from_chars accepts a minus but no plus, hence the prefix removed above. It must reach the end:
  // 2024-01-01 stops after 2024 and finally stays text. An integer too large for 64 bits fails
  // here and becomes a double further down.
  auto [intEnd, intError] = std::from_chars(digits.data(), digits.data() + digits.size(), integer);
  if (intError == std::errc() && intEnd == digits.data() + digits.size()) return integer;
  // The decimal attempt reads only the 0 of 0x1F, so it arrives here and gives 31; 0o17 gives 15.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
    std::uint64_t n = 0;
    auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), n, text[1] == 'x' ? 16 : 8);
    if (error == std::errc() && end == text.data() + text.size()) return n;
  }
  std::string_view magnitude = digits.front() == '-' ? digits.substr(1) : digits;
  if (magnitude == ".inf" || magnitude == ".Inf" || magnitude == ".INF")
    return digits.front() == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return std::numeric_limits<double>::quiet_NaN();
  // [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
  std::size_t i = digits.front() == '-' ? 1 : 0;
  // Tells whether digits came before the dot: .5 and 5. are numbers, a lone dot is text.
  std::size_t start = i;
  while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) ++i;
  bool whole = i > start;
  if (i < digits.size() && digits[i] == '.') {
    std::size_t fraction = ++i;
    while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) ++i;
    if (!whole && i == fraction) return text;
  } else if (!whole) {
    return text;
  }
  if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    ++i;
    if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) ++i;
    std::size_t exponent = i;
    while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) ++i;
    if (i == exponent) return text;
  }
  if (i != digits.size()) return text;
  return std::strtod(std::string(digits).c_str(), nullptr);
}

class JsonBuilder : public YAML::EventHandler {
 public:
  Json root;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t anchor) override { add(nullptr, anchor); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    if (++aliases_ > maxYamlAliases) throw Refused("too many aliases", StructuredRefusal::aliases);
    auto it = anchors_.find(anchor);
    if (it == anchors_.end()) throw Refused("unknown alias");
    aliased_ += it->second.second;
    if (aliased_ > maxAliasedValues) throw Refused("aliases expand too far", StructuredRefusal::aliases);
    count(it->second.second);
    add(it->second.first, 0);
  }
  void OnScalar(const YAML::Mark&, const std::string& tag, YAML::anchor_t anchor, const std::string& value) override {
    // Keys are always texts; "!" marks a quoted scalar.
    bool key = !open_.empty() && open_.back().value.is_object() && !open_.back().key;
    add(tag == "?" && !key ? plainScalar(value) : Json(value), anchor);
  }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    push(Json::array(), anchor);
  }
  void OnSequenceEnd() override { pop(); }
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t anchor, YAML::EmitterStyle::value) override {
    push(Json::object(), anchor);
  }
  void OnMapEnd() override { pop(); }

 private:
  struct Open {
    Json value;
    YAML::anchor_t anchor = 0;
    std::optional<std::string> key;  // a mapping's key waiting for its value
    std::size_t values = 1;          // values inside, for alias accounting
  };

  void count(std::size_t values) {
    if (!open_.empty()) open_.back().values += values;
  }

  void push(Json value, YAML::anchor_t anchor) {
    if (open_.size() >= text::maxNestingDepth) throw Refused("nested too deeply", StructuredRefusal::tooDeep);
    if (!open_.empty() && open_.back().value.is_object() && !open_.back().key) throw Refused("complex keys");
    open_.push_back({std::move(value), anchor, std::nullopt, 1});
  }

  void pop() {
    // Taken off the stack first, because place treats the top as the parent.
    Open done = std::move(open_.back());
    open_.pop_back();
    if (done.anchor) anchors_[done.anchor] = {done.value, done.values};
    if (!open_.empty()) open_.back().values += done.values;
    place(std::move(done.value));
  }

  void add(Json value, YAML::anchor_t anchor) {
    if (anchor) anchors_[anchor] = {value, 1};
    if (!open_.empty() && open_.back().value.is_object() && !open_.back().key) {
      // Nulls and aliases can bring a key that is not text: null becomes the empty key, an aliased
      // list its JSON text.
      if (!value.is_string()) {
        if (value.is_null()) value = "";
        else value = value.dump();
      }
      open_.back().key = value.get<std::string>();
      return;
    }
    count(1);
    place(std::move(value));
  }

  void place(Json value) {
    if (open_.empty()) {
      root = std::move(value);
      return;
    }
    Open& parent = open_.back();
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(value));
    } else {
      // A repeated key overwrites the earlier value but keeps its first position. Clearing the key
      // makes the next scalar a key again.
      parent.value[*parent.key] = std::move(value);
      parent.key.reset();
    }
  }

  std::vector<Open> open_;
  std::map<YAML::anchor_t, std::pair<Json, std::size_t>> anchors_;
  int aliases_ = 0;
  std::size_t aliased_ = 0;
};

StructuredText parseYaml(std::string_view text) {
  std::istringstream in{std::string(text)};
  try {
    YAML::Parser parser(in);
    JsonBuilder builder;
    if (!parser.HandleNextDocument(builder)) return {};
    return {std::move(builder.root), std::nullopt};
  } catch (const YAML::Exception&) {
    return {};
  } catch (const Refused& refused) {
    return {std::nullopt, refused.limit};
  }
}

}  // namespace

StructuredText readStructured(std::string_view text) {
  if (!text::jsonNestingWithin(text)) return {std::nullopt, StructuredRefusal::tooDeep};
  Json json = Json::parse(text, nullptr, false);
  if (!json.is_discarded()) return {std::move(json), std::nullopt};
  return parseYaml(text);
}

std::optional<Json> parseStructured(std::string_view text) { return readStructured(text).value; }

}  // namespace velmora::imports
