#include "net/auth/digest.h"

#include "base/random.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace velmora::net::auth {

namespace {

// The size test has to come first, because this form of std::equal reads b for the full length of
// a. The casts keep bytes above 127 from reaching std::tolower as negative values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// '=' and '/' are no token characters, so base64 text has to arrive quoted: an unquoted nonce=ab==
// stops after ab and fails with "expected ','".
bool isTokenChar(char c) {
  static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string toHex(const unsigned char* bytes, std::size_t n) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // High half first, so the byte 0xAF gives "af". The letter case matters, since this text is
    // itself hashed again in the Digest formulas.
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

// Reads auth-params: name=token or name="quoted string", separated by commas.
class ParamReader {
 public:
  // Keeps a view, so the header text must outlive the reader; names and values are copied out.
  explicit ParamReader(std::string_view text) : s_(text) {}

  // Next parameter; false at the end. Sets `error_` on malformed input.
  bool next(std::string& name, std::string& value) {
    while (pos_ < s_.size() && (isSpace(s_[pos_]) || s_[pos_] == ',')) ++pos_;
    // A plain end leaves error_ empty, which is how the caller tells it from a failure, since both
    // return false.
    if (pos_ >= s_.size()) return false;
    std::size_t start = pos_;
    while (pos_ < s_.size() && isTokenChar(s_[pos_])) ++pos_;
    name.assign(s_.substr(start, pos_ - start));
    if (name.empty()) return fail("unexpected character at offset " + std::to_string(pos_));
    skipSpace();
    if (pos_ >= s_.size() || s_[pos_] != '=') return fail("expected '=' after parameter " + name);
    ++pos_;
    skipSpace();
    value.clear();
    if (pos_ < s_.size() && s_[pos_] == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size()) return fail("unterminated quoted value of parameter " + name);
        char c = s_[pos_++];
        if (c == '"') break;
        // An escaped character is taken literally, so \" does not close the value. A backslash
        // that ends the text is kept as it is, and the next round reports the missing quote.
        if (c == '\\' && pos_ < s_.size()) c = s_[pos_++];
        value.push_back(c);
      }
    } else {
      start = pos_;
      while (pos_ < s_.size() && isTokenChar(s_[pos_])) ++pos_;
      // An empty unquoted value is accepted: "opaque=," yields an empty string.
      value.assign(s_.substr(start, pos_ - start));
    }
    skipSpace();
    // Leaves the comma unread; the next call skips it together with any spaces and repeated
    // commas.
    if (pos_ < s_.size() && s_[pos_] != ',') return fail("expected ',' after parameter " + name);
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::string error_;
};

// Cuts at commas, trims each piece and drops empty ones: "auth, ,auth-int" gives two entries. An
// empty text gives an empty list, which digestAuthorization treats like a challenge without qop.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without another comma find returns npos, and the minimum turns that into the end of the
    // text. The start is then size + 1, which ends the loop.
    std::size_t end = std::min(text.find(',', start), text.size());
    std::string_view item = text.substr(start, end - start);
    while (!item.empty() && isSpace(item.front())) item.remove_prefix(1);
    while (!item.empty() && isSpace(item.back())) item.remove_suffix(1);
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

struct Algorithm {
  std::string_view name;     // without "-sess"
  const char* evpName;
};

// The left name is compared with the challenge, the right one is what OpenSSL is asked for.
constexpr Algorithm algorithms[] = {
    {"MD5", "MD5"},
    {"SHA-256", "SHA256"},
    {"SHA-512-256", "SHA512-256"},
};

// Hashes to lower-case hex text rather than raw bytes, because the formulas join the inner hashes
// as hex. It borrows the EVP_MD, which must live longer than the Hasher.
class Hasher {
 public:
  explicit Hasher(const EVP_MD* md) : md_(md) {}
  std::string operator()(std::string_view data) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md_, nullptr);
    return toHex(out, n);
  }

 private:
  const EVP_MD* md_;
};

// Quoted-string with the two characters that need it escaped.
std::string quoted(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Control characters, DEL and bytes of non-ASCII UTF-8 call for the extended form; 32 to 126 fit a
// quoted-string.
bool needsExtendedNotation(std::string_view value) {
  return std::any_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 32 || b > 126;
  });
}

// RFC 8187 ext-value for a user name that a quoted-string cannot carry.
std::string extValue(std::string_view value) {
  std::string out = "UTF-8''";
  // Room for one escape such as %C3 and its terminator.
  char buffer[4];
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    // '%' is absent from the list and so gets escaped itself, which keeps the result unambiguous.
    // The name "jö" becomes UTF-8''j%C3%B6.
    if (std::isalnum(b) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      std::snprintf(buffer, sizeof buffer, "%%%02X", b);
      out += buffer;
    }
  }
  return out;
}

}  // namespace

std::variant<DigestChallenge, DigestError> parseDigestChallenge(std::string_view headerValue) {
  std::string_view rest = headerValue;
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  // The scheme must be followed by a space, a tab or the end, so "Digestive" is refused. A bare
  // "Digest" passes here and fails below for want of a nonce.
  if (rest.size() < 6 || !iequals(rest.substr(0, 6), "digest") || (rest.size() > 6 && !isSpace(rest[6])))
    return DigestError{"the challenge does not use the Digest scheme"};
  ParamReader reader(rest.substr(6));
  DigestChallenge challenge;
  bool haveNonce = false;
  std::string name, value;
  // Unknown parameters are skipped, and when a name is repeated its last value wins.
  while (reader.next(name, value)) {
    if (iequals(name, "realm")) challenge.realm = value;
    else if (iequals(name, "nonce")) {
      challenge.nonce = value;
      haveNonce = true;
    } else if (iequals(name, "opaque")) challenge.opaque = value;
    else if (iequals(name, "algorithm")) challenge.algorithm = value;
    else if (iequals(name, "qop")) challenge.qop = splitList(value);
    else if (iequals(name, "userhash")) challenge.userhash = iequals(value, "true");
  }
  // Checked before the nonce, so that malformed text is reported as such and not as a missing
  // nonce.
  if (!reader.error().empty()) return DigestError{reader.error()};
  // A separate flag rather than a test for emptiness: nonce="" counts as present.
  if (!haveNonce) return DigestError{"the challenge has no nonce"};
  return challenge;
}

std::variant<std::string, DigestError> digestAuthorization(const DigestChallenge& challenge,
                                                        const DigestCredentials& credentials) {
  std::string algorithmName = challenge.algorithm.value_or("MD5");
  // For "SHA-256-sess", 12 characters long, the last 5 match and the base is "SHA-256". A name of
  // just "-sess" is not split and ends up unsupported.
  bool session = algorithmName.size() > 5 && iequals(std::string_view(algorithmName).substr(algorithmName.size() - 5), "-sess");
  std::string_view base = std::string_view(algorithmName).substr(0, algorithmName.size() - (session ? 5 : 0));
  auto algorithm = std::find_if(std::begin(algorithms), std::end(algorithms),
                                [&](const Algorithm& a) { return iequals(a.name, base); });
  if (algorithm == std::end(algorithms)) return DigestError{"unsupported algorithm " + algorithmName};
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, algorithm->evpName, nullptr), EVP_MD_free);
  // The fetch gives null when no loaded OpenSSL provider offers the hash.
  if (!md) return DigestError{"the hash " + std::string(algorithm->name) + " is not available"};
  const Hasher hash(md.get());

  // auth where offered, else auth-int; an offer with neither cannot be answered.
  std::string qop;
  // Without an offer qop stays empty, which selects the older response formula and leaves qop, nc
  // and cnonce out of the header.
  if (!challenge.qop.empty()) {
    auto offered = [&](std::string_view q) {
      return std::any_of(challenge.qop.begin(), challenge.qop.end(), [&](const std::string& o) { return iequals(o, q); });
    };
    if (offered("auth")) qop = "auth";
    else if (offered("auth-int")) qop = "auth-int";
    else return DigestError{"unsupported qop " + challenge.qop.front()};
  }

  // Eight hex digits and the terminator: a count of 1 becomes "00000001". The same text is hashed
  // and sent, as the server repeats the computation with what it receives.
  char nc[9];
  std::snprintf(nc, sizeof nc, "%08x", credentials.nonceCount);
  std::string ha1 = hash(credentials.username + ":" + challenge.realm + ":" + credentials.password);
  // The session variant ties the first hash to this nonce and cnonce, hashing the hex text of the
  // previous ha1.
  if (session) ha1 = hash(ha1 + ":" + challenge.nonce + ":" + credentials.cnonce);
  std::string a2 = credentials.method + ":" + credentials.uri;
  // auth-int also covers the body; a request without one uses the hash of the empty string.
  if (qop == "auth-int") a2 += ":" + hash(credentials.body.value_or(""));
  std::string ha2 = hash(a2);
  std::string response = qop.empty() ? hash(ha1 + ":" + challenge.nonce + ":" + ha2)
                                     : hash(ha1 + ":" + challenge.nonce + ":" + nc + ":" + credentials.cnonce + ":" +
                                            qop + ":" + ha2);

  std::string header = "Digest ";
  // The hashed name comes first in this choice: it is plain hex, so even a non-ASCII user name
  // needs no extended notation here.
  if (challenge.userhash) header += "username=" + quoted(hash(credentials.username + ":" + challenge.realm));
  else if (needsExtendedNotation(credentials.username)) header += "username*=" + extValue(credentials.username);
  else header += "username=" + quoted(credentials.username);
  header += ", realm=" + quoted(challenge.realm);
  header += ", nonce=" + quoted(challenge.nonce);
  header += ", uri=" + quoted(credentials.uri);
  // Echoed exactly as the server wrote it, including "-sess", and left out when the challenge
  // named none.
  if (challenge.algorithm) header += ", algorithm=" + *challenge.algorithm;
  header += ", response=" + quoted(response);
  if (!qop.empty()) header += ", qop=" + qop + ", nc=" + nc + ", cnonce=" + quoted(credentials.cnonce);
  if (challenge.opaque) header += ", opaque=" + quoted(*challenge.opaque);
  if (challenge.userhash) header += ", userhash=true";
  return header;
}

std::string randomCnonce() {
  unsigned char bytes[16];
  if (!base::fillRandom(bytes)) {
    // The generator failed: never fall back to a predictable value silently.
    throw std::runtime_error("no random bytes for the client nonce");
  }
  return toHex(bytes, sizeof bytes);
}

}  // namespace velmora::net::auth
