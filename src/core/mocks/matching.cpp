#include "core/mocks/matching.h"

#include "base/utf8.h"
#include "core/definitions/xml_document.h"
#include "core/model/enums.h"
#include "core/text/js.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace velmora::mocks {
namespace {

// Compares byte by byte; the casts are needed because tolower is undefined for negative char
// values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trimSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// "/" followed by the text trimmed of blanks and of slashes at both ends.
std::string normalisePath(std::string_view text) { return "/" + std::string(trimSlashes(text::jsTrim(text))); }

// The first match wins. The pointer leads into `headers`, so it holds only while that vector is
// unchanged.
const Header* findHeader(const std::vector<Header>& headers, std::string_view name) {
  for (const Header& header : headers)
    if (equalsIgnoringCase(header.first, name)) return &header;
  return nullptr;
}

// The `action=` parameter of a Content-Type value.
std::optional<std::string> actionParameter(std::string_view contentType) {
  // The search runs on a lower-case copy of equal length, so its positions also fit the original,
  // from which the value is cut with its case kept: `application/soap+xml; action="urn:Add"` gives
  // urn:Add.
  std::string lower(contentType);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t at = lower.find("action"); at != std::string::npos; at = lower.find("action", at + 1)) {
    std::size_t i = at + 6;
    while (i < lower.size() && lower[i] == ' ') ++i;
    // An "action" without "=" after it is not the parameter; the search goes on one character
    // further.
    if (i >= lower.size() || lower[i] != '=') continue;
    ++i;
    while (i < lower.size() && lower[i] == ' ') ++i;
    if (i < lower.size() && lower[i] == '"') ++i;
    std::size_t end = i;
    while (end < lower.size() && lower[end] != '"' && lower[end] != ';') ++end;
    return std::string(contentType.substr(i, end - i));
  }
  return std::nullopt;
}

// One piece of a path pattern: literal text, a {name} placeholder or "*".
struct Token {
  enum class Kind { literal, placeholder, star } kind;
  std::string text;  // the literal, or the placeholder's name
};

std::vector<Token> tokenize(std::string_view pattern) {
  std::vector<Token> tokens;
  std::string literal;
  auto flush = [&] {
    // A moved-from string has no specified content, hence the clear that follows.
    if (!literal.empty()) tokens.push_back({Token::Kind::literal, std::move(literal)});
    literal.clear();
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') {
      flush();
      tokens.push_back({Token::Kind::star, {}});
    } else if (std::size_t close = pattern.find('}', i); pattern[i] == '{' && close != std::string_view::npos) {
      flush();
      tokens.push_back({Token::Kind::placeholder, std::string(pattern.substr(i + 1, close - i - 1))});
      // Stops on the "}"; the loop's own increment steps past it.
      i = close;
    } else {
      literal += pattern[i];
    }
  }
  flush();
  return tokens;
}

// Matching in two passes without backtracking, so a hostile path costs tokens × length:
// first, from the back, whether the tokens from t on can match the path from p on; then, from the
// front, each token takes the longest piece after which the rest can still match (what a greedy
// regular expression would capture).
class PatternMatcher {
 public:
  // canFinish_ is a flat table with a row per token plus one, and a column per path position plus
  // one for the end of the path.
  PatternMatcher(const std::vector<Token>& tokens, std::string_view path)
      : tokens_(tokens), path_(path), width_(path.size() + 1), canFinish_((tokens.size() + 1) * width_, false) {
    // With no tokens left, only the end of the path is a match; every other row builds on this
    // one.
    canFinish_[tokens.size() * width_ + path.size()] = true;
    // Runs from the last token to the first because each row reads the one after it.
    for (std::size_t t = tokens.size(); t-- > 0;) fillRow(t);
  }

  // "/{a}-{b}" on "/x-y-z" captures a = "x-y" and b = "z": the end for a starts at 6 and moves
  // back to 4, the last place where "-" and one more character still fit.
  std::optional<execution::ValueMap> captures() const {
    if (!finishes(0, 0)) return std::nullopt;
    execution::ValueMap captured;
    std::size_t at = 0;
    for (std::size_t t = 0; t < tokens_.size(); ++t) {
      const Token& token = tokens_[t];
      if (token.kind == Token::Kind::literal) {
        at += token.text.size();
        continue;
      }
      std::size_t end = token.kind == Token::Kind::star ? path_.size() : segmentEnd(at);
      while (!finishes(t + 1, end)) --end;  // finishes(t, at) promises an end exists
      // Decoding only now lets "a%2Fb" count as one segment and still be captured as "a/b". A name
      // used twice keeps its later value.
      if (token.kind == Token::Kind::placeholder) captured[token.text] = decodeComponent(path_.substr(at, end - at));
      at = end;
    }
    return captured;
  }

 private:
  bool finishes(std::size_t t, std::size_t at) const { return canFinish_[t * width_ + at]; }

  std::size_t segmentEnd(std::size_t at) const {
    std::size_t slash = path_.find('/', at);
    return slash == std::string_view::npos ? path_.size() : slash;
  }

  void fillRow(std::size_t t) {
    const Token& token = tokens_[t];
    const std::size_t n = path_.size();
    if (token.kind == Token::Kind::literal) {
      // Positions too close to the end for the literal are skipped and keep their initial false.
      for (std::size_t p = 0; p + token.text.size() <= n; ++p)
        canFinish_[t * width_ + p] = finishes(t + 1, p + token.text.size()) && path_.substr(p).starts_with(token.text);
      return;
    }
    if (token.kind == Token::Kind::star) {
      bool any = false;
      // A star may take nothing, so position p works as soon as the rest can finish at p or
      // anywhere after it.
      for (std::size_t p = n + 1; p-- > 0;) canFinish_[t * width_ + p] = any = any || finishes(t + 1, p);
      return;
    }
    // A placeholder: one or more characters up to the next "/"; `next` is the nearest end from q on.
    std::size_t next = std::string_view::npos;
    // Remembering the nearest end for each position spares a scan per start, which keeps the row
    // linear in the path length.
    std::vector<std::size_t> nearest(n + 2, std::string_view::npos);
    for (std::size_t q = n + 1; q-- > 0;) {
      if (finishes(t + 1, q)) next = q;
      nearest[q] = next;
    }
    // Looking from p + 1 demands at least one character. At a "/" the segment ends at p itself, so
    // an empty segment fails, as does the end of the path, which the loop leaves out.
    for (std::size_t p = 0; p < n; ++p)
      canFinish_[t * width_ + p] = nearest[p + 1] != std::string_view::npos && nearest[p + 1] <= segmentEnd(p);
  }

  // Held by reference, like the path view below, so the tokens and the path text must outlive the
  // matcher.
  const std::vector<Token>& tokens_;
  std::string_view path_;
  std::size_t width_;
  std::vector<bool> canFinish_;
};

}  // namespace

// With "/api/" as service path, "/api/users" gives "/users" and "/api" gives "/", while "/apix"
// gives nothing because a "/" must follow the base.
std::optional<std::string> relativePath(std::string_view servicePath, std::string_view requestPath) {
  std::string_view base = text::jsTrim(servicePath);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (base.empty()) return std::string(requestPath);
  if (requestPath == base) return std::string("/");
  if (requestPath.starts_with(base) && requestPath.size() > base.size() && requestPath[base.size()] == '/')
    return std::string(requestPath.substr(base.size()));
  return std::nullopt;
}

// A SOAPAction header that is present but empty gives an empty string, and Content-Type is then
// not consulted; matchSoap treats the empty action as none.
std::optional<std::string> soapActionOf(const std::vector<Header>& headers) {
  if (const Header* header = findHeader(headers, "soapaction")) {
    std::string_view value = text::jsTrim(header->second);
    if (value.starts_with('"')) value.remove_prefix(1);
    if (value.ends_with('"')) value.remove_suffix(1);
    return std::string(value);
  }
  if (const Header* header = findHeader(headers, "content-type")) return actionParameter(header->second);
  return std::nullopt;
}

std::optional<std::string> bodyElementOf(std::string_view body) {
  std::string_view trimmed = text::jsTrim(body);
  // Spares the XML parser bodies that cannot be XML, such as JSON.
  if (!trimmed.starts_with('<')) return std::nullopt;
  definitions::XmlParse parsed = definitions::parseXml(body, "");
  if (!parsed.doc || !parsed.doc->root()) return std::nullopt;
  const xmlNode* root = parsed.doc->root();
  // Only local names are compared, so the prefix the client chose for the envelope does not
  // matter.
  if (definitions::xml::localName(root) != "Envelope") return std::nullopt;
  for (const xmlNode* part : definitions::xml::children(root, {}, "Body")) {
    std::vector<const xmlNode*> elements = definitions::xml::children(part);
    if (!elements.empty()) return std::string(definitions::xml::localName(elements.front()));
  }
  return std::nullopt;
}

// Both sides are normalised first, so "users/{id}/" matches "/users/7", and an empty pattern
// matches only the service root.
std::optional<execution::ValueMap> matchPathPattern(std::string_view pattern, std::string_view relative) {
  const std::vector<Token> tokens = tokenize(normalisePath(pattern));
  const std::string path = normalisePath(relative);
  return PatternMatcher(tokens, path).captures();
}

std::string decodeComponent(std::string_view text) {
  std::string blanks(text);
  // Must come before the percent-decoding, or an encoded plus would turn into a blank too:
  // "a+b%2Bc" gives "a b+c".
  std::ranges::replace(blanks, '+', ' ');
  return text::decodeUriComponent(blanks).value_or(std::string(text));
}

// "a=1&&b&a=2" gives a = "2" and b = "": empty pairs are skipped and a name without "=" gets an
// empty value.
execution::ValueMap parseQuery(std::string_view query) {
  execution::ValueMap parameters;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" separates, so "x=a=b" gives x the value "a=b".
    std::size_t eq = pair.find('=');
    std::string name = decodeComponent(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : decodeComponent(pair.substr(eq + 1));
    parameters.insert_or_assign(std::move(name), std::move(value));
  }
  return parameters;
}

namespace {

const model::MockOperation* matchSoap(const model::MockService& service, const RequestFacts& request) {
  std::vector<const model::MockOperation*> soap;
  for (const auto& operation : service.operations)
    if (operation.kind == model::MockKind::soap) soap.push_back(&operation);
  if (soap.empty() || request.method != "POST") return nullptr;
  // An action that no operation declares is no failure; the body element is tried next.
  if (std::optional<std::string> action = soapActionOf(request.headers); action && !action->empty())
    for (const auto* operation : soap)
      if (!operation->soapAction.empty() && operation->soapAction == *action) return operation;
  // Without an envelope element the request is left to the REST operations, even when the service
  // has a single SOAP operation.
  if (!request.bodyElement) return nullptr;
  for (const auto* operation : soap)
    if ((operation->requestElement.empty() ? operation->name : operation->requestElement) == *request.bodyElement)
      return operation;
  // A lone SOAP operation takes any envelope with a body element, whatever that element is called.
  return soap.size() == 1 ? soap.front() : nullptr;
}

std::string upper(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// List order decides among REST operations: "/users/{id}" placed before "/users/me" also takes
// requests for "me". The result points into `service`, which must outlive it.
std::optional<OperationMatch> matchOperation(const model::MockService& service, const RequestFacts& request) {
  if (const model::MockOperation* operation = matchSoap(service, request)) return OperationMatch{operation, {}};
  const std::string method = upper(request.method);
  for (const auto& operation : service.operations) {
    if (operation.kind != model::MockKind::rest) continue;
    // An operation without a method accepts every method.
    if (operation.method && model::toText(*operation.method) != method) continue;
    if (auto parameters = matchPathPattern(operation.path, request.relative))
      return OperationMatch{&operation, std::move(*parameters)};
  }
  return std::nullopt;
}

// "a*c" on "abcc": the star first takes nothing, then "b", then "bc", after which the last "c"
// ends both texts. An empty pattern matches only an empty value.
bool wildcardMatches(std::string_view pattern, std::string_view value) {
  // The classic two-pointer glob: on a mismatch, let the last "*" take one more character.
  std::size_t p = 0, v = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (v < value.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = v;
    } else if (p < pattern.size() && pattern[p] == value[v]) {
      ++p;
      ++v;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      v = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The value is used up here; any pattern text left after trailing stars means no match.
  return p == pattern.size();
}

}  // namespace velmora::mocks
