#include "core/execution/expansion.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::execution {
namespace {

constexpr std::string_view open = "${";

// References with fan-out (a = ${a}${a}${a}) grow exponentially within the depth limit. Past
// this much substituted text one expansion stops, leaves the rest raw and reports it once.
constexpr std::size_t maxSubstitutedBytes = 8 * 1024 * 1024;

std::optional<std::string> lookup(const ValueMap* map, std::string_view name) {
  if (!map) return std::nullopt;
  auto it = map->find(name);
  if (it == map->end()) return std::nullopt;
  return it->second;
}

// The pointer leads into the snapshot, so it is valid only while the snapshot lives; null means
// that the scope is absent, which lookup treats as nothing found.
const ValueMap* scope(const ExpansionSnapshot& snapshot, std::string_view name) {
  auto it = snapshot.scopes.find(name);
  return it == snapshot.scopes.end() ? nullptr : &it->second;
}

const ValueMap* optionalMap(const std::optional<ValueMap>& map) { return map ? &*map : nullptr; }

// `#Scope#name`: the map a scope name stands for.
const ValueMap* namedScope(const ExpansionSnapshot& snapshot, std::string_view name) {
  // OAuth2: the current token's values, filled by a send whose texts read them.
  static constexpr std::array<std::string_view, 5> propertyScopes{"Project", "TestSuite", "TestCase",
                                                                  "Global", "OAuth2"};
  if (std::find(propertyScopes.begin(), propertyScopes.end(), name) != propertyScopes.end())
    return scope(snapshot, name);
  if (name == "System") return &snapshot.system;
  if (name == "Env") return &snapshot.env;
  return nullptr;
}

// One expansion of one text: collects unresolved names and errors while it walks.
class Expansion {
 public:
  Expansion(const ExpansionSnapshot& snapshot, const Evaluator* evaluator, text::Language language)
      : snapshot_(snapshot), evaluator_(evaluator), language_(language) {}

  // Returns the text with its placeholders replaced. With a = x${b} and b = y, the text ${a} is
  // expanded at depth 0, x${b} at depth 1 and y at depth 2, giving xy.
  std::string expand(std::string_view text, int depth) {
    if (text.find(open) == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
      const std::size_t start = text.find(open, pos);
      if (start == std::string_view::npos) {
        out.append(text.substr(pos));
        break;
      }
      out.append(text.substr(pos, start - pos));
      // Once the byte limit is passed, each level of the recursion stops at its next placeholder
      // and keeps the rest raw, so the whole walk unwinds quickly.
      if (exhausted_) {
        out.append(text.substr(start));
        break;
      }
      const auto end = findPlaceholderEnd(text, start + open.size());
      // Without a closing brace nothing after this point can be delimited, so the rest is kept as
      // written.
      if (!end) {
        out.append(text.substr(start));
        break;
      }
      std::string inner(text.substr(start + open.size(), *end - start - open.size()));
      // A computed name: the inner placeholders first.
      if (!inner.starts_with('=') && inner.find(open) != std::string::npos && depth < maxExpansionDepth)
        inner = expand(inner, depth + 1);
      out += value(inner, depth);
      // Continues after the placeholder in the source text; the inserted value is not scanned
      // again here, since value has already expanded it.
      pos = *end + 1;
    }
    return out;
  }

  // Moves the collected lists out, so it must come after expand and be called once.
  ExpansionResult finish(std::string text) {
    return {std::move(text), std::move(unresolved_), std::move(errors_)};
  }

 private:
  std::string value(const std::string& inner, int depth) {
    if (inner.starts_with('=')) return expression(inner, depth);
    auto found = resolveName(inner, snapshot_);
    if (!found) {
      markUnresolved(inner);
      return {};
    }
    // The extra one makes empty values count towards the limit too.
    substituted_ += found->size() + 1;
    // At the limit the value is still inserted, but raw. With a = ${a}, the lookups at depths 0 to
    // 8 all succeed; the ninth returns ${a} unexpanded and adds one error. An expression's
    // callback can enter above the limit, so the test is >= and not ==.
    if (depth >= maxExpansionDepth || substituted_ > maxSubstitutedBytes) {
      // The error is added before exhausted_ is set: the lookup that passes the byte limit reports
      // it, and later ones stay silent.
      if (!exhausted_) errors_.push_back(tooDeep(inner));
      exhausted_ = exhausted_ || substituted_ > maxSubstitutedBytes;
      return *found;
    }
    return expand(*found, depth + 1);
  }

  std::string expression(const std::string& inner, int depth) {
    if (!evaluator_) {
      markUnresolved(inner);
      return {};
    }
    // The callback holds this object and the current depth, so it may be used only while the
    // evaluator call runs. Names it fails to resolve land in the same lists.
    const ExpandDeeper deeper = [this, depth](std::string_view text) { return expand(text, depth + 1); };
    Evaluation evaluation = (*evaluator_)(std::string_view(inner).substr(1), deeper);
    if (evaluation.error) {
      errors_.push_back(std::string(open) + inner + "}: " + *evaluation.error);
      return {};
    }
    // The evaluator's text goes in as it is: it is neither expanded again nor counted as
    // substituted.
    return std::move(evaluation.text);
  }

  std::string tooDeep(const std::string& inner) const {
    return text::message(language_, "expansion.tooDeep", {{"expr", std::string(open) + inner + "}"}});
  }

  void markUnresolved(const std::string& inner) {
    // The linear search keeps the names unique and in order of first occurrence, which a set would
    // lose.
    if (std::find(unresolved_.begin(), unresolved_.end(), inner) == unresolved_.end())
      unresolved_.push_back(inner);
  }

  const ExpansionSnapshot& snapshot_;
  const Evaluator* evaluator_;
  text::Language language_;
  std::vector<std::string> unresolved_;
  std::vector<std::string> errors_;
  std::size_t substituted_ = 0;
  bool exhausted_ = false;
};

template <typename Visit>
void forEachValue(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot, Visit visit) {
  for (const auto& text : texts) visit(text);
  for (const auto& [name, values] : snapshot.scopes)
    for (const auto& [key, value] : values) visit(value);
}

}  // namespace

// For ${a${b}} with from = 2, the brace at 4 raises the depth, the one at 6 lowers it, and 7 is
// returned. In ${='}'} the brace at 4 is quoted, so 6 is returned. In a plain name a quote is an
// ordinary character.
std::optional<std::size_t> findPlaceholderEnd(std::string_view text, std::size_t from) {
  const bool expression = from < text.size() && text[from] == '=';
  int depth = 0;
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      // Skips the escaped character, so that \' does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if ((c == '"' || c == '\'') && expression) quote = c;
    else if (c == '{') ++depth;
    else if (c == '}') {
      if (depth == 0) return i;
      --depth;
    }
  }
  return std::nullopt;
}

// For x${a} the single entry has start 1, end 5 and the expression a. Nested placeholders stay
// inside the expression of the outer one.
std::vector<PlaceholderOccurrence> listPlaceholders(std::string_view text) {
  std::vector<PlaceholderOccurrence> found;
  std::size_t pos = 0;
  while (true) {
    const std::size_t start = text.find(open, pos);
    if (start == std::string_view::npos) break;
    const auto end = findPlaceholderEnd(text, start + open.size());
    if (!end) break;
    found.push_back({start, *end + 1, std::string(text.substr(start + open.size(), *end - start - open.size()))});
    pos = *end + 1;
  }
  return found;
}

std::optional<std::string> resolveName(std::string_view inner, const ExpansionSnapshot& snapshot) {
  if (inner.starts_with('#')) {
    const std::size_t second = inner.find('#', 1);
    if (second == std::string_view::npos) return std::nullopt;
    // For #Project#host the second # is at 8, so the scope is Project and the name is host. An
    // unknown scope name gives a null map and therefore nothing.
    return lookup(namedScope(snapshot, inner.substr(1, second - 1)), inner.substr(second + 1));
  }
  if (inner.find('#') != std::string_view::npos) return lookup(optionalMap(snapshot.steps), inner);
  // The order is the precedence: the run context hides the test case, and so on out to Global. An
  // empty value counts as found and ends the search.
  for (const ValueMap* map : {optionalMap(snapshot.context), scope(snapshot, "TestCase"),
                              scope(snapshot, "TestSuite"), scope(snapshot, "Project"), scope(snapshot, "Global")})
    if (auto value = lookup(map, inner)) return value;
  return std::nullopt;
}

ExpansionResult expandText(std::string_view text, const ExpansionSnapshot& snapshot, const Evaluator* evaluator,
                           text::Language language) {
  Expansion expansion(snapshot, evaluator, language);
  std::string expanded = expansion.expand(text, 0);
  return expansion.finish(std::move(expanded));
}

// A plain substring search, so true means only that an expression may run: the value that holds it
// need not be reached by an expansion.
bool needsEvaluator(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot) {
  bool found = false;
  forEachValue(texts, snapshot, [&](const std::string& value) {
    found = found || value.find("${=") != std::string::npos;
  });
  if (snapshot.context)
    for (const auto& [name, value] : *snapshot.context)
      found = found || value.find("${=") != std::string::npos;
  return found;
}

ExpansionSnapshot restrictEnvironment(const std::vector<std::string>& texts, const ExpansionSnapshot& snapshot) {
  constexpr std::string_view marker = "#Env#";
  ValueMap named;
  forEachValue(texts, snapshot, [&](const std::string& value) {
    for (std::size_t at = value.find(marker); at != std::string::npos; at = value.find(marker, at + 1)) {
      const std::size_t nameStart = at + marker.size();
      const std::size_t stop = value.find_first_of("}$", nameStart);
      // In ${#Env#HOME} the marker is at 2, the name starts at 7 and the brace at 11 ends it. A $
      // before the brace means a computed name, which cannot be read off the text and is passed
      // over.
      if (stop == std::string::npos || value[stop] != '}' || stop == nameStart) continue;
      const std::string name = value.substr(nameStart, stop - nameStart);
      if (auto it = snapshot.env.find(name); it != snapshot.env.end()) named.insert(*it);
    }
  });
  // Field by field: copying the whole environment only to drop it cost a load test dearly.
  ExpansionSnapshot restricted;
  // A field added to ExpansionSnapshot must be copied here as well, or it would arrive with its
  // default value.
  restricted.scopes = snapshot.scopes;
  restricted.system = snapshot.system;
  restricted.env = std::move(named);
  restricted.steps = snapshot.steps;
  restricted.context = snapshot.context;
  return restricted;
}

}  // namespace velmora::execution
