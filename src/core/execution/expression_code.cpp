/*
 * Turns the code of an inline expression, written with Groovy-style casts and declarations, into
 * the body of a JavaScript function. expressionBody drives the steps: the rewrite runs over the
 * whole code first, the result is split into statements, and the last statement is made to return
 * its value. All of it is a scan over characters, not a parse.
 */
#include "core/execution/expression_code.h"

#include <array>

namespace velmora::execution {
namespace {

// Explicit comparisons keep the result independent of the locale, and bytes outside ASCII belong
// to none of these classes.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isIdentifierStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool isIdentifierPart(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

std::size_t skipSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

std::string_view trim(std::string_view s) {
  std::size_t b = skipSpace(s, 0);
  std::size_t e = s.size();
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// These four also stand in casts, so the rewrite must try this list first; otherwise the cast
// would be dropped before it could become Math.trunc.
constexpr std::array<std::string_view, 4> truncatingCasts{"(int)", "(long)", "(short)", "(byte)"};
constexpr std::array<std::string_view, 7> casts{"(int)", "(long)", "(short)", "(byte)",
                                                "(double)", "(float)", "(String)"};
constexpr std::array<std::string_view, 9> declarationWords{"def", "String", "int", "long", "double",
                                                           "float", "boolean", "Date", "var"};

template <std::size_t N>
std::string_view castAt(std::string_view code, std::size_t i, const std::array<std::string_view, N>& list) {
  for (auto cast : list)
    if (code.substr(i, cast.size()) == cast) return cast;
  return {};
}

// `word  name =` at i (i at a word start): the length consumed and the name, else 0.
std::size_t declarationAt(std::string_view code, std::size_t i, std::string_view& name) {
  for (auto word : declarationWords) {
    if (code.substr(i, word.size()) != word) continue;
    std::size_t j = i + word.size();
    if (j >= code.size() || !isSpace(code[j])) continue;
    j = skipSpace(code, j);
    if (j >= code.size() || !isIdentifierStart(code[j])) continue;
    const std::size_t nameStart = j;
    while (j < code.size() && isIdentifierPart(code[j])) ++j;
    const std::size_t nameEnd = j;
    j = skipSpace(code, j);
    if (j >= code.size() || code[j] != '=') continue;
    name = code.substr(nameStart, nameEnd - nameStart);
    return j + 1 - i;
  }
  return 0;
}

}  // namespace

std::string rewriteGroovyHabits(std::string_view code) {
  std::string out;
  out.reserve(code.size() + 16);
  for (std::size_t i = 0; i < code.size();) {
    if (code[i] == '(') {
      if (auto cast = castAt(code, i, truncatingCasts); !cast.empty()) {
        const std::size_t after = skipSpace(code, i + cast.size());
        // (int)(a / b) becomes Math.trunc(a / b): the parenthesis already there serves as the
        // call's. Before anything else the cast is simply dropped below, so (String) x becomes x.
        if (after < code.size() && code[after] == '(') {
          out += "Math.trunc";
          i = after;
          continue;
        }
      }
      if (auto cast = castAt(code, i, casts); !cast.empty()) {
        i = skipSpace(code, i + cast.size());
        continue;
      }
    }
    // Looks at the character before in the source, so that the def inside undef does not start a
    // declaration.
    const bool wordStart = i == 0 || !isIdentifierPart(code[i - 1]);
    std::string_view name;
    if (wordStart && isIdentifierStart(code[i])) {
      if (std::size_t used = declarationAt(code, i, name)) {
        out += "let ";
        out += name;
        out += " =";
        i += used;
        continue;
      }
    }
    out += code[i++];
  }
  return out;
}

// Splits at semicolons and line breaks outside quotes and brackets, so a call whose arguments run
// over two lines stays one statement. Pieces that are blank after trimming vanish, which lets a
// semicolon followed by a line break count as one separator.
std::vector<std::string> splitStatements(std::string_view code) {
  std::vector<std::string> statements;
  auto push = [&](std::string_view piece) {
    piece = trim(piece);
    if (!piece.empty()) statements.emplace_back(piece);
  };
  int nesting = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quote) {
      // Passes over the escaped character, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"': case '\'': quote = c; break;
      case '(': case '[': case '{': ++nesting; break;
      case ')': case ']': case '}': --nesting; break;
      case ';': case '\n':
        if (nesting == 0) {
          push(code.substr(start, i - start));
          start = i + 1;
        }
        break;
      default: break;
    }
  }
  // The last statement needs no separator after it.
  if (start < code.size()) push(code.substr(start));
  return statements;
}

// def x = 2; x * 3 gives let x = 2 and return (x * 3), joined by a semicolon and a line break.
// Code without any statement gives an empty body.
std::string expressionBody(std::string_view code) {
  std::vector<std::string> statements = splitStatements(rewriteGroovyHabits(code));
  if (statements.empty()) return {};
  std::string& last = statements.back();
  // The character after the word decides: returned is a name and gets wrapped, while return x
  // stays as it is. The size test covers a bare return, where index 6 is past the text.
  const bool returns = last.starts_with("return") && (last.size() == 6 || !isIdentifierPart(last[6]));
  if (!returns) last = "return (" + last + ")";
  std::string body;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (i) body += ";\n";
    body += statements[i];
  }
  return body;
}

}  // namespace velmora::execution
