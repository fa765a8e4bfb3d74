/*
 * Turns a curl command line into a request and a sent request back into a curl command line. On
 * import, tokenizeCurl prepares the text and splits it into arguments; parseCurl looks each option
 * up in a table whose effects fill one Parsing record. URL, body and method are settled only after
 * the last argument, because they depend on each other. Failures come back as a CurlError holding
 * a message key. exportCurl goes the other way and passes method, URL, headers and body through
 * shellQuote.
 */
#include "core/requests/curl.h"

#include "core/model/record_tree.h"
#include "core/requests/rest.h"
#include "core/requests/send.h"
#include "net/http_request.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

namespace velmora::requests {
namespace {

using detail::equalsIgnoringCase;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\f' || c == '\v'; }

// The index after a line continuation that starts with the mark at `at` (the mark, blanks or
// tabs, a line break), or 0 when there is none.
std::size_t continuationEnd(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  while (i < text.size() && isBlank(text[i])) ++i;
  // A real result is at least 2, so 0 is free to mean "none" and callers can use the result as a
  // condition.
  return i < text.size() && text[i] == '\n' ? i + 1 : 0;
}

// Command lines copied for cmd escape every special character with ^ (also the quotes, which
// cmd then hands over as quotes); without the carets they read like a POSIX command line.
// Recognised by a caret continuation or by a first argument that starts with ^" (a caret
// inside a POSIX-quoted text elsewhere must not switch the reading).
bool writtenForCmd(std::string_view text) {
  for (std::size_t at = text.find('^'); at != std::string_view::npos; at = text.find('^', at + 1))
    if (continuationEnd(text, at)) return true;
  // Finds the start of the second word. For a blank text or a lone word npos carries through the
  // searches and the answer is false.
  const std::size_t word = text.find_first_not_of(" \t\n");
  const std::size_t gap = text.find_first_of(" \t\n", word);
  const std::size_t argument = text.find_first_not_of(" \t\n", gap);
  return argument != std::string_view::npos && text.substr(argument, 2) == "^\"";
}

std::string withoutCarets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '^') {
      out += text[i];
    } else if (std::size_t end = continuationEnd(text, i)) {
      // Stops one short because the loop adds one. The whole continuation disappears, including
      // its line break.
      i = end - 1;
    } else if (i + 1 < text.size()) {
      // The escaped character is copied unseen, so ^^ gives one caret and ^" a plain quote. A lone
      // caret at the very end is dropped.
      out += text[++i];
    }
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF have no UTF-8 form and become U+FFFD.
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // For U+00E9 the lead byte is 0xc0 | 3 = 0xc3 and the next 0x80 | 0x29 = 0xa9.
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// A \x, \u or \U escape of $'…' at `i` (pointing at the letter); false when no hex digit follows.
bool hexEscape(std::string_view text, std::size_t& i, std::string& out) {
  // Up to 2, 4 or 8 digits are read; fewer are accepted. Eight hex digits just fill 32 bits, so
  // the value cannot overflow.
  const std::size_t maxDigits = text[i] == 'x' ? 2 : text[i] == 'u' ? 4 : 8;
  std::size_t j = i + 1;
  char32_t value = 0;
  while (j < text.size() && j - i - 1 < maxDigits && std::isxdigit(static_cast<unsigned char>(text[j]))) {
    value = value * 16 + static_cast<char32_t>(std::stoi(std::string(1, text[j]), nullptr, 16));
    ++j;
  }
  // `i` and `out` are untouched here, so the caller can still write the backslash and the letter
  // as they stood.
  if (j == i + 1) return false;
  appendUtf8(out, value);
  // Left on the last digit, because the caller's loop moves on by one.
  i = j - 1;
  return true;
}

const std::map<char, char> ansiEscapes{{'n', '\n'}, {'t', '\t'}, {'r', '\r'},   {'\\', '\\'}, {'\'', '\''}, {'"', '"'},
                                       {'0', '\0'}, {'e', '\x1b'}, {'a', '\a'}, {'b', '\b'},  {'f', '\f'},  {'v', '\v'}};

// Splits the text in one pass. Quoted and bare pieces are added to current_ until a blank outside
// quotes ends the argument, so a'b'"c" becomes abc. The quote helpers start at i_, move it past
// the closing quote and return false when there is none. run() moves the tokens out, so an
// instance serves for one run.
class Tokenizer {
 public:
  explicit Tokenizer(std::string text) : text_(std::move(text)) {}

  std::variant<std::vector<std::string>, CurlError> run() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (isSpace(c)) {
        endToken();
        ++i_;
      } else if ((c == '\\' || c == '`' || c == '^') && continuationEnd(text_, i_)) {
        // Tested before the plain backslash escape, which would otherwise put the line break into
        // the argument. A continuation does not end the argument by itself; the blanks that
        // usually start the next line do.
        i_ = continuationEnd(text_, i_);
      } else if (c == '\\') {
        // A backslash at the very end stands for itself. i_ may then pass the end, which the loop
        // condition allows for.
        current_ += i_ + 1 < text_.size() ? text_[i_ + 1] : '\\';
        i_ += 2;
      } else if (c == '$' && i_ + 1 < text_.size() && text_[i_ + 1] == '\'') {
        if (!ansiQuoted()) return CurlError{"curl.unclosed"};
      } else if (c == '\'') {
        const std::size_t close = text_.find('\'', i_ + 1);
        if (close == std::string::npos) return CurlError{"curl.unclosed"};
        // Single quotes know no escapes, so everything up to the next quote is copied.
        current_.append(text_, i_ + 1, close - i_ - 1);
        i_ = close + 1;
      } else if (c == '"') {
        if (!doubleQuoted()) return CurlError{"curl.unclosed"};
      } else {
        current_ += c;
        ++i_;
      }
    }
    endToken();
    return std::move(tokens_);
  }

 private:
  // Called at each blank, so a run of blanks arrives here with nothing collected and adds no
  // token.
  void endToken() {
    if (std::any_of(current_.begin(), current_.end(), [](char c) { return !isSpace(c) && c != '\r'; }))
      tokens_.push_back(current_);
    current_.clear();
  }

  bool ansiQuoted() {
    for (std::size_t i = i_ + 2; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '\'') {
        i_ = i + 1;
        return true;
      }
      if (c != '\\' || i + 1 >= text_.size()) {
        current_ += c;
        continue;
      }
      const char e = text_[++i];
      if (auto it = ansiEscapes.find(e); it != ansiEscapes.end()) current_ += it->second;
      else if ((e == 'x' || e == 'u' || e == 'U') && hexEscape(text_, i, current_)) continue;
      else {
        // An unknown escape keeps its backslash: \q stays \q.
        current_ += '\\';
        current_ += e;
      }
    }
    return false;
  }

  bool doubleQuoted() {
    for (std::size_t i = i_ + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        i_ = i + 1;
        return true;
      }
      // Only these five characters can be escaped inside double quotes. Before others the
      // backslash stays, so a JSON "\n" sequence reaches the body as two characters.
      if (c == '\\' && i + 1 < text_.size() && std::string_view("\"\\$`\n").find(text_[i + 1]) != std::string_view::npos) {
        // A backslash before a line break joins the lines and leaves nothing behind.
        if (text_[++i] != '\n') current_ += text_[i];
        continue;
      }
      current_ += c;
    }
    return false;
  }

  std::string text_;
  std::size_t i_ = 0;
  std::string current_;
  std::vector<std::string> tokens_;
};

bool isCurlWord(std::string_view word) { return equalsIgnoringCase(word, "curl") || equalsIgnoringCase(word, "curl.exe"); }

enum class Takes { value, flag };

// Collects what the options say before anything is decided, so that -G, -I, -X and -d work in
// whatever order they appear.
struct Parsing {
  CurlCommand command;
  std::optional<std::string> url;
  std::optional<std::string> method;
  std::vector<std::string> data;
  bool get = false;
  bool head = false;
};

bool hasHeader(const net::Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

std::string trimmedCopy(std::string_view text) { return detail::trimmed(text); }

using Effect = std::function<void(Parsing&, const std::string& option, const std::string& value)>;

struct Option {
  std::vector<std::string_view> names;
  Takes takes;
  Effect effect;
};

void addHeader(Parsing& p, const std::string&, const std::string& value) {
  // Only the first colon splits, so "Host: a:80" keeps "a:80" as its value. Without a name before
  // the colon the header is skipped.
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos || colon == 0) return;
  p.command.headers.emplace_back(trimmedCopy(value.substr(0, colon)), trimmedCopy(value.substr(colon + 1)));
}

Effect namedHeader(std::string name) {
  // The name is captured by value because the effect lives on in the static table.
  return [name](Parsing& p, const std::string&, const std::string& value) { p.command.headers.emplace_back(name, value); };
}

// For options that have no effect here but take a value: they must be in the table so that the
// value is consumed and not taken for the URL.
void nothing(Parsing&, const std::string&, const std::string&) {}

const std::vector<Option>& options() {
  // Built once, on the first call; findOption hands out pointers into it, so it must not change
  // afterwards.
  static const std::vector<Option> table{
      {{"-X", "--request"}, Takes::value, [](Parsing& p, auto&, auto& v) { if (!v.empty()) p.method = net::upperCaseMethod(v); }},
      {{"-H", "--header"}, Takes::value, addHeader},
      {{"-d", "--data", "--data-ascii", "--data-binary", "--data-raw"}, Takes::value,
       [](Parsing& p, auto&, auto& v) { p.data.push_back(v); }},
      {{"--data-urlencode"}, Takes::value,
       [](Parsing& p, auto&, const std::string& v) {
         const std::size_t equals = v.find('=');
         // Only the part after the first "=" is encoded; without one the whole text is.
         p.data.push_back(equals == std::string::npos ? percentEncode(v)
                                                      : v.substr(0, equals) + "=" + percentEncode(v.substr(equals + 1)));
       }},
      {{"--json"}, Takes::value,
       [](Parsing& p, auto&, auto& v) {
         p.data.push_back(v);
         // A header that an earlier -H has set is kept.
         for (const char* name : {"Content-Type", "Accept"})
           if (!hasHeader(p.command.headers, name)) p.command.headers.emplace_back(name, "application/json");
       }},
      {{"-u", "--user"}, Takes::value,
       [](Parsing& p, auto&, const std::string& v) {
         const std::size_t colon = v.find(':');
         // Splits at the first colon, so "anna:a:b" gives the user anna and the password "a:b".
         // Without a colon the password is empty.
         p.command.user = CurlUser{v, v.substr(0, colon), colon == std::string::npos ? "" : v.substr(colon + 1)};
       }},
      {{"-A", "--user-agent"}, Takes::value, namedHeader("User-Agent")},
      {{"-e", "--referer"}, Takes::value, namedHeader("Referer")},
      {{"-b", "--cookie"}, Takes::value, namedHeader("Cookie")},
      {{"-G", "--get"}, Takes::flag, [](Parsing& p, auto&, auto&) { p.get = true; }},
      {{"-I", "--head"}, Takes::flag, [](Parsing& p, auto&, auto&) { p.head = true; }},
      {{"--url"}, Takes::value, [](Parsing& p, auto&, auto& v) { p.url = v; }},
      {{"-F", "--form", "--form-string"}, Takes::value,
       [](Parsing& p, const std::string& option, const std::string& v) { p.command.ignored.push_back(option + " " + v); }},
      {{"-o", "--output", "-m", "--max-time", "--connect-timeout", "-w", "--write-out", "--retry", "-x", "--proxy",
        "--cacert", "--cert", "-E", "--key", "--resolve", "--limit-rate", "-c", "--cookie-jar", "-T", "--upload-file"},
       Takes::value, nothing},
  };
  return table;
}

const Option* findOption(std::string_view name) {
  // Compares case-sensitively, which matters because -X and -x, or -E and -e, are different
  // options.
  for (const auto& option : options())
    if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) return &option;
  return nullptr;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool safeForShell(unsigned char c) {
  return std::isalnum(c) || std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool isCurlCommand(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  std::size_t end = i;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  // Needs a blank after the word, so "curl" alone is not a command. No tokenizing happens, so
  // quoting errors surface only in parseCurl.
  return end < text.size() && isCurlWord(text.substr(i, end - i));
}

std::variant<std::vector<std::string>, CurlError> tokenizeCurl(std::string_view text) {
  // Must come first: the caret and continuation checks look for '\n' only.
  std::string normalised = model::normaliseLineBreaks(text);
  if (writtenForCmd(normalised)) normalised = withoutCarets(normalised);
  return Tokenizer(std::move(normalised)).run();
}

std::variant<CurlCommand, CurlError> parseCurl(std::string_view text) {
  auto tokenized = tokenizeCurl(text);
  if (auto* error = std::get_if<CurlError>(&tokenized)) return *error;
  const auto& tokens = std::get<std::vector<std::string>>(tokenized);
  if (tokens.empty() || !isCurlWord(tokens.front())) return CurlError{"curl.notCurl"};

  Parsing p;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty() || token.front() != '-') {
      // The first bare argument becomes the URL and later ones are dropped. An explicit --url
      // overwrites it.
      if (!p.url) p.url = token;
      continue;
    }
    std::string name = token;
    std::optional<std::string> attached;
    // Splits at the first "=", so --data=a=1 gives the value "a=1".
    if (token.starts_with("--") && token.find('=') != std::string::npos) {
      name = token.substr(0, token.find('='));
      attached = token.substr(token.find('=') + 1);
    } else if (token.size() > 2 && std::string_view("XHdubeAF").find(token[1]) != std::string_view::npos &&
               token[2] != '-') {
      // A value may be joined to these short options: -XPOST becomes -X with POST.
      name = token.substr(0, 2);
      attached = token.substr(2);
    }
    const Option* option = findOption(name);
    if (!option) continue;  // unknown options are flags without a report
    std::string value;
    if (option->takes == Takes::value) {
      // The next argument is taken even if it starts with a dash. When nothing follows, the effect
      // runs with an empty value.
      if (attached) value = *attached;
      else if (i + 1 < tokens.size()) value = tokens[++i];
    }
    option->effect(p, name, value);
  }

  if (!p.url) return CurlError{"curl.noUrl"};
  CurlCommand command = std::move(p.command);
  command.url = *p.url;
  if (!startsWithIgnoringCase(command.url, "http://") && !startsWithIgnoringCase(command.url, "https://"))
    command.url = "http://" + command.url;
  // Repeated data options are joined with "&": a=1 and b=2 give "a=1&b=2".
  for (std::size_t k = 0; k < p.data.size(); ++k) command.body += (k ? "&" : "") + p.data[k];
  if (p.get && !command.body.empty()) {
    // With -G the data moves into the query: /s?x=1 and q=2 give /s?x=1&q=2.
    command.url += (command.url.find('?') == std::string::npos ? "?" : "&") + command.body;
    command.body.clear();
  }
  // Has to follow the -G step, which may have emptied the body. An explicit -X wins, then -I, then
  // -G; otherwise a body means POST.
  command.method = p.method ? *p.method : p.head ? "HEAD" : p.get ? "GET" : command.body.empty() ? "GET" : "POST";
  // Applies only where neither -H nor --json has set a type.
  if (!command.body.empty() && !hasHeader(command.headers, "Content-Type"))
    command.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  return command;
}

std::string shellQuote(std::string_view text) {
  // An empty text does not pass as bare, since it would vanish as an argument; it comes out as ''.
  if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return safeForShell(static_cast<unsigned char>(c)); }))
    return std::string(text);
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so the text is closed, \' added and the
  // text reopened: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string exportCurl(const SentRecord& sent, text::Language language) {
  std::vector<std::string> parts;
  std::string first = "curl ";
  if (sent.method != "GET") first += "-X " + shellQuote(sent.method) + " ";
  parts.push_back(first + shellQuote(sent.url));
  for (const auto& [name, value] : sent.headers) parts.push_back("-H " + shellQuote(name + ": " + value));
  // With --data-raw curl does not treat a leading @ as a file name.
  if (!sent.body.empty()) parts.push_back("--data-raw " + shellQuote(sent.body));
  std::string out;
  // Each further part goes on its own line after a backslash continuation, a form that Tokenizer
  // reads back.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " \\\n  " : "") + parts[i];
  if (sent.auth) {
    // The summary holds a user name; a line break in it must not end the comment.
    std::string summary = *sent.auth;
    std::replace_if(summary.begin(), summary.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    out += "\n# " + text::message(language, "curl.authHint", {{"auth", summary}});
  }
  return out;
}

}  // namespace velmora::requests
