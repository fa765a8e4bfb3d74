#include "core/requests/curl.h"

#include "base/utf8.h"
#include "core/model/enums.h"
#include "core/model/new_records.h"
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
using detail::trimmed;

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

// A \x, \u or \U escape of $'…' at `i` (pointing at the letter); false when no hex digit follows.
bool hexEscape(std::string_view text, std::size_t& i, std::string& out) {
  const std::size_t maxDigits = text[i] == 'x' ? 2 : text[i] == 'u' ? 4 : 8;
  std::size_t j = i + 1;
  char32_t value = 0;
  while (j < text.size() && j - i - 1 < maxDigits && std::isxdigit(static_cast<unsigned char>(text[j]))) {
    value = value * 16 + static_cast<char32_t>(std::stoi(std::string(1, text[j]), nullptr, 16));
    ++j;
  }
  if (j == i + 1) return false;
  base::appendUtf8(out, value);
  i = j - 1;
  return true;
}

const std::map<char, char> ansiEscapes{{'n', '\n'}, {'t', '\t'}, {'r', '\r'},   {'\\', '\\'}, {'\'', '\''}, {'"', '"'},
                                       {'0', '\0'}, {'e', '\x1b'}, {'a', '\a'}, {'b', '\b'},  {'f', '\f'},  {'v', '\v'}};

// The words of one shell command and the operator that came before it ("" for the first, "\n"
// for a new line, else ";", "&&", "||", "|" or "&").
struct ShellCommand {
  std::string separator;
  std::vector<std::string> words;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string text) : text_(std::move(text)) {}

  std::variant<std::vector<ShellCommand>, CurlError> run() {
    while (i_ < text_.size()) {
      const char c = text_[i_];
      if (c == '\n') {
        endCommand("\n");
        ++i_;
      } else if (isSpace(c)) {
        endToken();
        ++i_;
      } else if ((c == '\\' || c == '`' || c == '^') && continuationEnd(text_, i_)) {
        i_ = continuationEnd(text_, i_);
      } else if (c == '#' && current_.empty() && !quoted_) {
        // A comment runs to the end of the line; quotes in it mean nothing.
        i_ = std::min(text_.find('\n', i_), text_.size());
      } else if (std::size_t length = operatorLength(); length) {
        endCommand(std::string_view(text_).substr(i_, length));
        i_ += length;
      } else if (c == '\\') {
        current_ += i_ + 1 < text_.size() ? text_[i_ + 1] : '\\';
        i_ += 2;
      } else if (c == '$' && i_ + 1 < text_.size() && text_[i_ + 1] == '\'') {
        if (!ansiQuoted()) return CurlError{"curl.unclosed"};
      } else if (c == '\'') {
        const std::size_t close = text_.find('\'', i_ + 1);
        if (close == std::string::npos) return CurlError{"curl.unclosed"};
        current_.append(text_, i_ + 1, close - i_ - 1);
        quoted_ = true;
        i_ = close + 1;
      } else if (c == '"') {
        if (!doubleQuoted()) return CurlError{"curl.unclosed"};
      } else {
        current_ += c;
        ++i_;
      }
    }
    endCommand("");
    return std::move(commands_);
  }

 private:
  std::size_t operatorLength() const {
    for (std::string_view op : {"&&", "||", ";", "|", "&"})
      if (std::string_view(text_).substr(i_, op.size()) == op) return op.size();
    return 0;
  }

  // A quoted empty text is an argument; an unquoted stray carriage return is not.
  void endToken() {
    if (quoted_ || std::any_of(current_.begin(), current_.end(), [](char c) { return !isSpace(c) && c != '\r'; }))
      words_.push_back(current_);
    current_.clear();
    quoted_ = false;
  }

  // A command's separator is the operator that ended the one before; blank lines keep it.
  void endCommand(std::string_view next) {
    endToken();
    if (!words_.empty()) {
      commands_.push_back({std::move(pending_), std::move(words_)});
      words_.clear();
      pending_ = std::string(next);
    } else if (!next.empty() && next != "\n") {
      pending_ = std::string(next);
    }
  }

  bool ansiQuoted() {
    quoted_ = true;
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
        current_ += '\\';
        current_ += e;
      }
    }
    return false;
  }

  bool doubleQuoted() {
    quoted_ = true;
    for (std::size_t i = i_ + 1; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        i_ = i + 1;
        return true;
      }
      if (c == '\\' && i + 1 < text_.size() && std::string_view("\"\\$`\n").find(text_[i + 1]) != std::string_view::npos) {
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
  bool quoted_ = false;
  std::vector<std::string> words_;
  std::string pending_;
  std::vector<ShellCommand> commands_;
};

std::variant<std::vector<ShellCommand>, CurlError> splitCommands(std::string_view text) {
  std::string normalised = model::normaliseLineBreaks(text);
  if (writtenForCmd(normalised)) normalised = withoutCarets(normalised);
  return Tokenizer(std::move(normalised)).run();
}

bool isCurlWord(std::string_view word) { return equalsIgnoringCase(word, "curl") || equalsIgnoringCase(word, "curl.exe"); }

bool hasHeader(const net::Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return equalsIgnoringCase(h.first, name); });
}

// One piece of request data; curl joins pieces with "&", but a --json piece without anything.
struct DataPiece {
  std::string text;
  bool json = false;
};

struct FormPart {
  std::string name;
  std::string value;
  std::string type;  // the part's own Content-Type, may be empty
};

struct Parsing {
  CurlCommand command;
  std::optional<std::string> url;
  std::optional<std::string> method;
  std::vector<DataPiece> data;
  std::vector<FormPart> form;
  std::vector<std::string> query;  // --url-query pieces
  bool fromFile = false;           // a data piece that only a file or standard input can give
  bool get = false;
  bool head = false;
  std::optional<model::AuthType> scheme;
  std::string token;
  bool next = false;  // --next: the rest belongs to another request
};

enum class Takes { value, flag };
using Effect = void (*)(Parsing&, const std::string& option, const std::string& value);

// `effect` absent: the option changes nothing that is sent and is left out without a word.
struct Option {
  char letter;  // 0: long form only
  std::string_view name;
  Takes takes;
  Effect effect = nullptr;
};

void notImported(Parsing& p, const std::string& option, const std::string& value) {
  p.command.ignored.push_back(value.empty() ? option : option + " " + value);
}

void addHeader(Parsing& p, const std::string& option, const std::string& value) {
  if (value.starts_with('@')) return notImported(p, option, value);  // headers from a file
  const std::size_t colon = value.find(':');
  if (colon == std::string::npos) {
    // "Name;" sends the header with an empty value; anything else without a colon is not sent.
    const std::string name = trimmed(value);
    if (name.size() > 1 && name.back() == ';' && name.find(';') == name.size() - 1)
      p.command.headers.emplace_back(trimmed(name.substr(0, name.size() - 1)), "");
    return;
  }
  if (colon == 0) return;
  std::string headerValue = trimmed(value.substr(colon + 1));
  // "Name:" takes away a header curl would add itself; no request carries it.
  if (headerValue.empty()) return notImported(p, option, value);
  p.command.headers.emplace_back(trimmed(value.substr(0, colon)), std::move(headerValue));
}

// -d @file and @- read a file or standard input, which a pasted command does not carry.
void addData(Parsing& p, const std::string& option, const std::string& value, bool json) {
  if (value.starts_with('@')) {
    p.fromFile = true;
    notImported(p, option, value);
  }
  p.data.push_back({value, json});
}

// curl's own escaping for --data-urlencode and --url-query: a blank as "+", all but letters,
// digits and -._~ as %XX.
std::string curlEscape(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// "content", "=content", "name=content", "@file" or "name@file", as curl tells them apart;
// nothing for a file.
std::optional<std::string> urlEncoded(const std::string& value) {
  std::size_t split = value.find('=');
  if (split == std::string::npos) split = value.find('@');
  if (split == std::string::npos) return curlEscape(value);
  if (value[split] == '@') return std::nullopt;
  const std::string name = value.substr(0, split);
  const std::string content = curlEscape(std::string_view(value).substr(split + 1));
  return name.empty() ? content : name + "=" + content;
}

void addUrlEncoded(Parsing& p, const std::string& option, const std::string& value) {
  if (auto encoded = urlEncoded(value)) return p.data.push_back({*encoded, false});
  p.fromFile = true;
  p.data.push_back({value, false});
  notImported(p, option, value);
}

void addUrlQuery(Parsing& p, const std::string& option, const std::string& value) {
  if (value.starts_with('+')) return p.query.push_back(value.substr(1));
  if (auto encoded = urlEncoded(value)) return p.query.push_back(*encoded);
  notImported(p, option, value);
}

// -F name=value[;type=...]; @file and <file are file contents and stay out.
void addForm(Parsing& p, const std::string& option, const std::string& value) {
  const std::size_t equals = value.find('=');
  if (equals == std::string::npos || equals == 0) return notImported(p, option, value);
  FormPart part{value.substr(0, equals), value.substr(equals + 1), ""};
  if (option != "--form-string") {
    if (part.value.starts_with('@') || part.value.starts_with('<')) return notImported(p, option, value);
    if (part.value.size() > 1 && part.value.front() == '"' && part.value.find('"', 1) != std::string::npos) {
      const std::size_t close = part.value.find('"', 1);
      std::string rest = part.value.substr(close + 1);
      part.value = part.value.substr(1, close - 1);
      if (rest.starts_with(";type=")) part.type = trimmed(rest.substr(6));
    } else if (const std::size_t type = part.value.find(";type="); type != std::string::npos) {
      part.type = trimmed(part.value.substr(type + 6));
      part.value.erase(type);
    }
  }
  p.form.push_back(std::move(part));
}

void setUser(Parsing& p, const std::string&, const std::string& v) {
  const std::size_t colon = v.find(':');
  p.command.user = CurlUser{v, v.substr(0, colon), colon == std::string::npos ? "" : v.substr(colon + 1)};
}

void setNamedHeader(Parsing& p, std::string name, std::string value) {
  if (!value.empty()) p.command.headers.emplace_back(std::move(name), std::move(value));
}

void setReferer(Parsing& p, const std::string&, const std::string& v) {
  // ";auto" only tells curl to update the referer on redirects.
  std::string referer = v;
  if (referer.ends_with(";auto")) referer.resize(referer.size() - 5);
  setNamedHeader(p, "Referer", referer);
}

// -b: a text with "=" is the cookie header, anything else a cookie file.
void setCookie(Parsing& p, const std::string& option, const std::string& v) {
  if (v.find('=') == std::string::npos) return notImported(p, option, v);
  setNamedHeader(p, "Cookie", v);
}

const std::vector<Option>& optionTable() {
  using enum Takes;
  static const std::vector<Option> table{
      {'X', "request", value, [](Parsing& p, auto&, auto& v) { if (!v.empty()) p.method = net::upperCaseMethod(v); }},
      {'H', "header", value, addHeader},
      {'d', "data", value, [](Parsing& p, auto& o, auto& v) { addData(p, o, v, false); }},
      {0, "data-ascii", value, [](Parsing& p, auto& o, auto& v) { addData(p, o, v, false); }},
      {0, "data-binary", value, [](Parsing& p, auto& o, auto& v) { addData(p, o, v, false); }},
      {0, "data-raw", value, [](Parsing& p, auto&, auto& v) { p.data.push_back({v, false}); }},
      {0, "data-urlencode", value, addUrlEncoded},
      {0, "json", value,
       [](Parsing& p, auto& o, auto& v) {
         addData(p, o, v, true);
         for (const char* name : {"Content-Type", "Accept"})
           if (!hasHeader(p.command.headers, name)) p.command.headers.emplace_back(name, "application/json");
       }},
      {'F', "form", value, addForm},
      {0, "form-string", value, addForm},
      {'u', "user", value, setUser},
      {0, "basic", flag, [](Parsing& p, auto&, auto&) { p.scheme = model::AuthType::basic; }},
      {0, "digest", flag, [](Parsing& p, auto&, auto&) { p.scheme = model::AuthType::digest; }},
      {0, "ntlm", flag, [](Parsing& p, auto&, auto&) { p.scheme = model::AuthType::ntlm; }},
      {0, "oauth2-bearer", value, [](Parsing& p, auto&, auto& v) { p.token = v; }},
      {'A', "user-agent", value, [](Parsing& p, auto&, auto& v) { setNamedHeader(p, "User-Agent", v); }},
      {'e', "referer", value, setReferer},
      {'b', "cookie", value, setCookie},
      {'r', "range", value, [](Parsing& p, auto&, auto& v) { setNamedHeader(p, "Range", "bytes=" + v); }},
      {'G', "get", flag, [](Parsing& p, auto&, auto&) { p.get = true; }},
      {'I', "head", flag, [](Parsing& p, auto&, auto&) { p.head = true; }},
      {0, "url", value,
       [](Parsing& p, auto&, auto& v) {
         if (p.url) p.command.ignored.push_back(*p.url);
         p.url = v;
       }},
      {0, "url-query", value, addUrlQuery},
      {':', "next", flag, [](Parsing& p, auto&, auto&) { p.next = true; }},
      // Options that change what is sent in ways a request here does not carry.
      {'T', "upload-file", value, notImported},
      {'K', "config", value, notImported},
      {'z', "time-cond", value, notImported},
      {0, "aws-sigv4", value, notImported},
      {0, "request-target", value, notImported},
      {0, "variable", value, notImported},
      {0, "anyauth", flag, notImported},
      {0, "negotiate", flag, notImported},
      {0, "ntlm-wb", flag, notImported},
      {0, "tr-encoding", flag, notImported},
      // Everything else curl knows (7.88 and later), so that a value is never taken for the URL.
      {'E', "cert", value}, {'C', "continue-at", value}, {'c', "cookie-jar", value}, {'D', "dump-header", value},
      {'P', "ftp-port", value}, {'m', "max-time", value}, {'o', "output", value}, {'U', "proxy-user", value},
      {'Q', "quote", value}, {'Y', "speed-limit", value}, {'y', "speed-time", value}, {'t', "telnet-option", value},
      {'w', "write-out", value}, {'x', "proxy", value},
      {'a', "append", flag}, {'q', "disable", flag}, {'f', "fail", flag}, {'g', "globoff", flag}, {'h', "help", flag},
      {'0', "http1.0", flag}, {'i', "include", flag}, {'k', "insecure", flag}, {'4', "ipv4", flag}, {'6', "ipv6", flag},
      {'j', "junk-session-cookies", flag}, {'l', "list-only", flag}, {'L', "location", flag}, {'M', "manual", flag},
      {'n', "netrc", flag}, {'N', "no-buffer", flag}, {'Z', "parallel", flag}, {'#', "progress-bar", flag},
      {'p', "proxytunnel", flag}, {'J', "remote-header-name", flag}, {'O', "remote-name", flag},
      {'R', "remote-time", flag}, {'S', "show-error", flag}, {'s', "silent", flag}, {'2', "sslv2", flag},
      {'3', "sslv3", flag}, {'1', "tlsv1", flag}, {'B', "use-ascii", flag}, {'v', "verbose", flag}, {'V', "version", flag},
  };
  return table;
}

// Long options without a letter that take a value, and those that do not.
constexpr std::string_view longValueOptions[] = {
    "abstract-unix-socket", "alt-svc", "cacert", "capath", "cert-type", "ciphers", "connect-timeout", "connect-to",
    "create-file-mode", "crlfile", "curves", "delegation", "dns-interface", "dns-ipv4-addr", "dns-ipv6-addr",
    "dns-servers", "doh-url", "ech", "egd-file", "engine", "etag-compare", "etag-save", "expect100-timeout",
    "ftp-account", "ftp-alternative-to-user", "ftp-method", "ftp-ssl-ccc-mode", "happy-eyeballs-timeout-ms",
    "hostpubmd5", "hostpubsha256", "hsts", "interface", "ip-tos", "keepalive-cnt", "keepalive-time", "key",
    "key-type", "knownhosts", "krb", "libcurl", "limit-rate", "local-port", "login-options", "mail-auth",
    "mail-from", "mail-rcpt", "max-filesize", "max-redirs", "netrc-file", "noproxy", "output-dir", "parallel-max",
    "pass", "pinnedpubkey", "preproxy", "proto", "proto-default", "proto-redir", "proxy-cacert", "proxy-capath",
    "proxy-cert", "proxy-cert-type", "proxy-ciphers", "proxy-crlfile", "proxy-header", "proxy-key",
    "proxy-key-type", "proxy-pass", "proxy-pinnedpubkey", "proxy-service-name", "proxy-tls13-ciphers",
    "proxy-tlsauthtype", "proxy-tlspassword", "proxy-tlsuser", "proxy1.0", "pubkey", "random-file", "rate",
    "resolve", "retry", "retry-delay", "retry-max-time", "sasl-authzid", "service-name", "sigalgs", "socks4",
    "socks4a", "socks5", "socks5-gssapi-service", "socks5-hostname", "ssl-sessions", "stderr", "tftp-blksize",
    "tls-max", "tls13-ciphers", "tlsauthtype", "tlspassword", "tlsuser", "trace", "trace-ascii", "trace-config",
    "unix-socket", "upload-flags", "vlan-priority",
};
constexpr std::string_view longFlagOptions[] = {
    "ca-native", "cert-status", "compressed", "compressed-ssh", "create-dirs", "crlf", "disable-eprt",
    "disable-epsv", "disallow-username-in-url", "doh-cert-status", "doh-insecure", "fail-early", "fail-with-body",
    "false-start", "follow", "form-escape", "ftp-create-dirs", "ftp-pasv", "ftp-pret", "ftp-skip-pasv-ip",
    "ftp-ssl-ccc", "ftp-ssl-control", "haproxy-clientip", "haproxy-protocol", "http0.9", "http1.1", "http2",
    "http2-prior-knowledge", "http3", "http3-only", "ignore-content-length", "location-trusted",
    "mail-rcpt-allowfails", "metalink", "mptcp", "netrc-optional", "no-alpn", "no-clobber", "no-keepalive",
    "no-npn", "no-progress-meter", "no-sessionid", "out-null", "parallel-immediate", "path-as-is", "post301",
    "post302", "post303", "proxy-anyauth", "proxy-basic", "proxy-ca-native", "proxy-digest", "proxy-http2",
    "proxy-insecure", "proxy-negotiate", "proxy-ntlm", "proxy-ssl-allow-beast", "proxy-ssl-auto-client-cert",
    "proxy-tlsv1", "raw", "remote-name-all", "remove-on-error", "retry-all-errors", "retry-connrefused", "sasl-ir",
    "skip-existing", "socks5-basic", "socks5-gssapi", "socks5-gssapi-nec", "ssl", "ssl-allow-beast",
    "ssl-auto-client-cert", "ssl-no-revoke", "ssl-reqd", "ssl-revoke-best-effort", "styled-output",
    "suppress-connect-headers", "tcp-fastopen", "tcp-nodelay", "tftp-no-options", "tls-earlydata", "tlsv1.0",
    "tlsv1.1", "tlsv1.2", "tlsv1.3", "trace-time", "xattr",
};

// Every option curl knows, by its long name.
const std::map<std::string_view, Option>& optionsByName() {
  static const auto byName = [] {
    std::map<std::string_view, Option> map;
    for (const Option& option : optionTable()) map.emplace(option.name, option);
    for (std::string_view name : longValueOptions) map.emplace(name, Option{0, name, Takes::value});
    for (std::string_view name : longFlagOptions) map.emplace(name, Option{0, name, Takes::flag});
    return map;
  }();
  return byName;
}

const Option* byLetter(char letter) {
  for (const Option& option : optionTable())
    if (option.letter == letter) return &option;
  return nullptr;
}

// A long name as curl takes it: exact, "no-" before a flag, or an unambiguous beginning.
std::optional<Option> byLongName(std::string_view name) {
  const auto& all = optionsByName();
  if (auto it = all.find(name); it != all.end()) return it->second;
  if (name.starts_with("no-"))
    if (auto it = all.find(name.substr(3)); it != all.end() && it->second.takes == Takes::flag)
      return Option{0, name, Takes::flag};  // switching a flag off changes nothing we take over
  const Option* found = nullptr;
  for (auto it = all.lower_bound(name); it != all.end() && it->first.starts_with(name); ++it) {
    if (found) return std::nullopt;
    found = &it->second;
  }
  return found ? std::optional<Option>(*found) : std::nullopt;
}

bool looksLikeAddress(std::string_view text) { return text.find("://") != std::string_view::npos; }

class Interpreter {
 public:
  explicit Interpreter(const std::vector<std::string>& words) : words_(words) {}

  Parsing run() {
    for (i_ = 1; i_ < words_.size() && !p_.next; ++i_) {
      const std::string& word = words_[i_];
      if (word.size() < 2 || word.front() != '-') positional(word);
      else if (word.starts_with("--")) longOption(word);
      else shortOptions(word);
    }
    if (p_.next && i_ < words_.size()) p_.command.ignored.push_back("--next " + joined(i_));
    return std::move(p_);
  }

 private:
  void positional(const std::string& word) {
    if (word.empty()) return;  // curl refuses an empty address and goes on with the next
    if (!p_.url) p_.url = word;
    else p_.command.ignored.push_back(word);  // curl would fetch it too, as a second request
  }

  // The rest of the words from `from`, for a report line.
  std::string joined(std::size_t from) const {
    std::string out;
    for (std::size_t k = from; k < words_.size(); ++k) out += (k > from ? " " : "") + words_[k];
    return out;
  }

  std::string nextValue() { return i_ + 1 < words_.size() ? words_[++i_] : std::string(); }

  void apply(const Option& option, const std::string& written, const std::string& value) {
    if (option.effect) option.effect(p_, written, value);
  }

  void longOption(const std::string& word) {
    std::string name = word;
    std::optional<std::string> attached;
    if (const std::size_t equals = word.find('='); equals != std::string::npos) {
      name = word.substr(0, equals);
      attached = word.substr(equals + 1);
    }
    const auto option = byLongName(std::string_view(name).substr(2));
    if (!option) return unknown(word, attached.has_value());
    const std::string written = "--" + std::string(option->name);
    if (option->takes == Takes::flag) return apply(*option, written, {});
    apply(*option, written, attached ? *attached : nextValue());
  }

  // -sSL, -XPOST, -d'a=1', -sXPOST: letters are flags until one takes a value, which is the
  // rest of the word or else the next word.
  void shortOptions(const std::string& word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
      const Option* option = byLetter(word[k]);
      if (!option) return unknown(word, false);
      const std::string written = std::string("-") + word[k];
      if (option->takes == Takes::flag) {
        apply(*option, written, {});
        continue;
      }
      apply(*option, written, k + 1 < word.size() ? word.substr(k + 1) : nextValue());
      return;
    }
  }

  // curl would refuse the command; the option is reported, and a following word is taken as
  // its value unless it is the only address there is.
  void unknown(const std::string& word, bool hasValue) {
    std::string line = word;
    if (!hasValue && i_ + 1 < words_.size() && !words_[i_ + 1].starts_with('-')) {
      const bool otherAddressLater = p_.url || std::any_of(words_.begin() + static_cast<std::ptrdiff_t>(i_) + 2, words_.end(),
                                                           [](const std::string& w) { return !w.starts_with('-'); });
      if (otherAddressLater && !looksLikeAddress(words_[i_ + 1])) line += " " + words_[++i_];
    }
    p_.command.ignored.push_back(std::move(line));
  }

  const std::vector<std::string>& words_;
  std::size_t i_ = 1;
  Parsing p_;
};

std::string formBoundary() {
  std::string id = model::newId();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  return std::string(24, '-') + id.substr(0, 16);
}

// Quotes and line breaks in a part's name as curl writes them.
std::string formName(std::string_view name) {
  std::string out;
  for (const char c : name) out += c == '"' ? "%22" : c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
  return out;
}

std::string multipartBody(const std::vector<FormPart>& parts, const std::string& boundary) {
  std::string body;
  for (const auto& part : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + formName(part.name) + "\"\r\n";
    if (!part.type.empty()) body += "Content-Type: " + part.type + "\r\n";
    body += "\r\n" + part.value + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

std::optional<model::AuthSettings> authOf(const Parsing& p) {
  model::AuthSettings auth;
  if (!p.token.empty()) {
    auth.type = model::AuthType::bearer;
    auth.token = p.token;
    return auth;
  }
  if (!p.command.user) return std::nullopt;
  auth.type = p.scheme.value_or(model::AuthType::basic);
  auth.username = p.command.user->username;
  auth.password = p.command.user->password;
  // NTLM users are often written DOMAIN\user.
  if (const std::size_t slash = auth.username.find('\\'); auth.type == model::AuthType::ntlm && slash != std::string::npos) {
    auth.domain = auth.username.substr(0, slash);
    auth.username.erase(0, slash + 1);
  }
  return auth;
}

void appendQuery(std::string& url, const std::string& piece) {
  // A fragment is never sent; the query goes before it.
  const std::size_t hash = url.find('#');
  const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
  if (hash != std::string::npos) url.erase(hash);
  url += (url.find('?') == std::string::npos ? "?" : "&") + piece + fragment;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool safeForShell(unsigned char c) {
  return std::isalnum(c) || std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string reportLine(const ShellCommand& command) {
  std::string line = command.separator == "\n" ? "" : command.separator + " ";
  for (std::size_t k = 0; k < command.words.size(); ++k) line += (k ? " " : "") + command.words[k];
  return line;
}

}  // namespace

bool isCurlCommand(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] != '#') break;
    i = std::min(text.find('\n', i), text.size());  // comment lines before the command
  }
  std::size_t end = i;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  return end < text.size() && isCurlWord(text.substr(i, end - i));
}

std::variant<std::vector<std::string>, CurlError> tokenizeCurl(std::string_view text) {
  auto commands = splitCommands(text);
  if (auto* error = std::get_if<CurlError>(&commands)) return *error;
  auto& list = std::get<std::vector<ShellCommand>>(commands);
  if (list.empty()) return std::vector<std::string>{};
  return std::move(list.front().words);
}

std::variant<CurlCommand, CurlError> parseCurl(std::string_view text) {
  auto split = splitCommands(text);
  if (auto* error = std::get_if<CurlError>(&split)) return *error;
  const auto& commands = std::get<std::vector<ShellCommand>>(split);
  if (commands.empty() || !isCurlWord(commands.front().words.front())) return CurlError{"curl.notCurl"};

  Parsing p = Interpreter(commands.front().words).run();
  // Only the first command is imported; the others are named so nothing goes missing unseen.
  for (std::size_t k = 1; k < commands.size(); ++k) p.command.ignored.push_back(reportLine(commands[k]));
  if (!p.url) return CurlError{"curl.noUrl"};

  p.command.auth = authOf(p);
  CurlCommand command = std::move(p.command);
  command.url = *p.url;
  if (!startsWithIgnoringCase(command.url, "http://") && !startsWithIgnoringCase(command.url, "https://"))
    command.url = "http://" + command.url;
  for (const auto& piece : p.query) appendQuery(command.url, piece);
  const bool withData = !p.data.empty();
  std::string data;
  for (std::size_t k = 0; k < p.data.size(); ++k) data += (k && !p.data[k].json ? "&" : "") + p.data[k].text;
  // curl refuses form fields beside data or -G; the data wins here, the fields are named.
  if (p.get || withData)
    for (const auto& part : p.form) command.ignored.push_back("-F " + part.name + "=" + part.value);
  if (p.get) {
    if (withData) appendQuery(command.url, data);
  } else if (withData) {
    if (!p.fromFile) command.body = std::move(data);
    if (!hasHeader(command.headers, "Content-Type"))
      command.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  } else if (!p.form.empty()) {
    const std::string boundary = formBoundary();
    command.body = multipartBody(p.form, boundary);
    if (!hasHeader(command.headers, "Content-Type"))
      command.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  }
  const bool posts = !p.get && (withData || !p.form.empty());
  command.method = p.method ? *p.method : p.head ? "HEAD" : posts ? "POST" : "GET";
  return command;
}

std::optional<CurlRest> restFromCurl(const CurlCommand& command) {
  auto address = parseRestAddress(command.url);
  if (!address) return std::nullopt;
  CurlRest out;
  const auto known = model::httpMethodFromText(command.method);
  out.method = known ? command.method : "GET";
  out.address = std::move(*address);
  // The body's Content-Type, parameters included, is the media type; without a body it is an
  // ordinary header. No media type otherwise: a POST without one sends no Content-Type.
  for (const auto& [name, value] : command.headers) {
    if (equalsIgnoringCase(name, "Content-Type") && !command.body.empty()) out.request.mediaType = value;
    else out.request.headers.push_back({name, value, true});
  }
  out.request.body = command.body;
  out.request.auth = command.auth;
  return out;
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

namespace {

// A WS-Security UsernameToken with a PasswordText password carries the password itself: the
// export leaves its value out. Returns whether anything was masked.
bool maskTextPasswords(std::string& body) {
  constexpr std::string_view kind = "#PasswordText\"";
  bool masked = false;
  for (std::size_t at = body.find(kind); at != std::string::npos; at = body.find(kind, at + 1)) {
    const std::size_t open = body.rfind('<', at);
    const std::size_t end = body.find('>', at);
    if (open == std::string::npos || end == std::string::npos || body[end - 1] == '/') continue;
    const std::size_t nameEnd = std::min(body.find_first_of(" \t\r\n/>", open + 1), end);
    const std::string_view tag(body.data() + open + 1, nameEnd - open - 1);
    if (!(tag == "Password" || tag.ends_with(":Password"))) continue;
    const std::size_t close = body.find('<', end);
    if (close == std::string::npos) continue;
    body.replace(end + 1, close - end - 1, "***");
    masked = true;
  }
  return masked;
}

}  // namespace

std::string exportCurl(const SentRecord& sent, text::Language language) {
  std::vector<std::string> parts;
  std::string first = "curl ";
  if (sent.method != "GET") first += "-X " + shellQuote(sent.method) + " ";
  parts.push_back(first + shellQuote(sent.url));
  // curl drops "Name:" (it removes a header of its own that way); "Name;" sends it empty.
  for (const auto& [name, value] : sent.headers)
    parts.push_back("-H " + shellQuote(value.empty() ? name + ";" : name + ": " + value));
  std::string body = sent.body;
  const bool passwordLeftOut = maskTextPasswords(body);
  if (!body.empty()) parts.push_back("--data-raw " + shellQuote(body));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? " \\\n  " : "") + parts[i];
  if (sent.auth) {
    // The summary holds a user name; a line break in it must not end the comment.
    std::string summary = *sent.auth;
    std::replace_if(summary.begin(), summary.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    out += "\n# " + text::message(language, "curl.authHint", {{"auth", summary}});
  }
  if (passwordLeftOut) out += "\n# " + text::message(language, "curl.wssPasswordHint");
  return out;
}

}  // namespace velmora::requests
