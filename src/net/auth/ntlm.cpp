#include "net/auth/ntlm.h"

#include "base/random.h"
#include "net/auth/md4.h"
#include "net/base64.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>
#include <stdexcept>

namespace velmora::net::auth {

namespace {

// The length is given explicitly because the signature includes its zero byte, at which a plain
// literal would be cut to 7.
constexpr std::string_view kSignature{"NTLMSSP\0", 8};
constexpr std::uint32_t kUnicode = 0x00000001;
constexpr std::uint32_t kOem = 0x00000002;
constexpr std::uint16_t kAvEol = 0;
constexpr std::uint16_t kAvTimestamp = 7;

// Little-endian: the bytes 34 12 give 0x1234. The caller must have checked that at + 1 lies inside
// b; the casts prevent sign extension.
std::uint16_t read16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t read32(std::string_view b, std::size_t at) {
  return std::uint32_t(read16(b, at)) | std::uint32_t(read16(b, at + 2)) << 16;
}

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

void put64(Bytes& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Writes code units, so a character beyond U+FFFF takes two of them. No byte order mark or
// terminator is added.
Bytes utf16le(const icu::UnicodeString& text) {
  Bytes out;
  for (int32_t i = 0; i < text.length(); ++i) put16(out, text.charAt(i));
  return out;
}

Bytes utf16le(std::string_view utf8) {
  return utf16le(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
}

Hash16 hmacMd5(const void* key, std::size_t keyLength, std::string_view data) {
  Hash16 out{};
  unsigned int n = 0;
  HMAC(EVP_md5(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
       out.data(), &n);
  return out;
}

template <std::size_t N>
std::string_view view(const std::array<std::uint8_t, N>& a) {
  // Refers to the array's own storage, so the array must outlive the view.
  return {reinterpret_cast<const char*>(a.data()), N};
}

// Lays out a message: the fixed head, then the payload fields in order; each field's security
// buffer (length, maximum length, offset) goes into its slot of the head.
std::variant<Bytes, NtlmError> layout(Bytes head, const std::vector<std::pair<std::size_t, const Bytes*>>& slots) {
  Bytes payload;
  const std::size_t base = head.size();
  for (const auto& [slot, data] : slots) {
    // The length slot has 16 bits; a longer field would be cut silently by the cast below.
    if (data->size() > std::numeric_limits<std::uint16_t>::max())
      return NtlmError{"a field of the message is longer than 65535 bytes"};
    Bytes fields;
    put16(fields, static_cast<std::uint16_t>(data->size()));
    put16(fields, static_cast<std::uint16_t>(data->size()));
    // Offsets count from the start of the message. In NEGOTIATE the head has 32 bytes, so a 7-byte
    // workstation gets length 7, maximum 7, offset 32.
    put32(fields, static_cast<std::uint32_t>(base + payload.size()));
    // Eight bytes replace eight, so the head keeps its size and the offsets already written stay
    // right.
    head.replace(slot, 8, fields);
    payload += *data;
  }
  return head + payload;
}

// Walks a list of entries made of a 2-byte id, a 2-byte length and the value, up to the end
// marker. A length that runs past the text moves the position beyond the end and stops the loop.
bool hasTimestamp(std::string_view targetInfo) {
  std::size_t at = 0;
  while (at + 4 <= targetInfo.size()) {
    std::uint16_t id = read16(targetInfo, at);
    std::uint16_t length = read16(targetInfo, at + 2);
    if (id == kAvEol) return false;
    if (id == kAvTimestamp) return true;
    at += 4 + length;
  }
  return false;
}

}  // namespace

NtlmIdentity ntlmIdentity(std::string_view username, std::string_view password, std::string_view domain,
                          std::string_view workstation) {
  NtlmIdentity id;
  id.password = password;
  id.workstation = workstation.empty() ? "VELMORA" : std::string(workstation);
  // An explicit domain wins, and the user name is then kept whole even if it contains a backslash.
  if (!domain.empty()) {
    id.domain = domain;
    id.user = username;
  } else if (auto slash = username.find('\\'); slash != std::string_view::npos) {
    id.domain = username.substr(0, slash);
    id.user = username.substr(slash + 1);
  } else {
    id.user = username;
  }
  return id;
}

std::variant<Bytes, NtlmError> ntlmNegotiate(std::string_view workstation) {
  Bytes head(kSignature);
  put32(head, 1);
  put32(head, kNtlmNegotiateFlags);
  // 16 bytes so far and 16 more make the 32-byte head, with the slots at 16 and 24.
  head.append(16, '\0');  // domain (none) and workstation fields
  Bytes station(workstation);
  Bytes noDomain;
  return layout(std::move(head), {{16, &noDomain}, {24, &station}});
}

std::optional<NtlmChallenge> parseNtlmChallenge(std::string_view bytes) {
  // The length comes first: 32 bytes cover the fixed reads below, up to the end of the server
  // challenge. 2 is the message type of a CHALLENGE.
  if (bytes.size() < 32 || bytes.substr(0, 8) != kSignature || read32(bytes, 8) != 2) return std::nullopt;
  NtlmChallenge challenge;
  challenge.flags = read32(bytes, 20);
  for (std::size_t i = 0; i < 8; ++i) challenge.serverChallenge[i] = static_cast<std::uint8_t>(bytes[24 + i]);
  auto fieldFits = [&](std::size_t at) {
    std::size_t length = read16(bytes, at), offset = read32(bytes, at + 4);
    // Subtracting after the offset test avoids a sum that could wrap. With 48 bytes and offset 40,
    // a length of 8 fits and 9 does not.
    return offset <= bytes.size() && length <= bytes.size() - offset;
  };
  if (!fieldFits(12)) return std::nullopt;
  // A shorter message has no target information slot; targetInfo then stays empty and the answer
  // is computed without it.
  if (bytes.size() >= 48) {
    if (!fieldFits(40)) return std::nullopt;
    challenge.targetInfo = Bytes(bytes.substr(read32(bytes, 44), read16(bytes, 40)));
  }
  return challenge;
}

Hash16 ntowfV2(std::string_view password, std::string_view user, std::string_view domain) {
  Hash16 ntHash = md4(utf16le(password));
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(icu::StringPiece(user.data(), static_cast<int32_t>(user.size())));
  // The root locale keeps the result the same on each machine; under Turkish rules 'i' would not
  // become 'I' and the key would differ. The domain is used as given.
  upper.toUpper(icu::Locale::getRoot());
  return hmacMd5(ntHash.data(), ntHash.size(), utf16le(upper) + utf16le(domain));
}

NtlmV2Responses ntlmV2Responses(const Hash16& ntowf, const NtlmChallenge& challenge, const Challenge8& clientChallenge,
                                std::uint64_t timestamp) {
  Bytes blob;
  // Fixed version bytes, then time, client challenge and four zero bytes: 28 bytes stand before
  // the target information, and four more zeros follow it.
  blob += std::string_view("\x01\x01\0\0\0\0\0\0", 8);
  put64(blob, timestamp);
  blob += view(clientChallenge);
  blob.append(4, '\0');
  blob += challenge.targetInfo;
  blob.append(4, '\0');

  NtlmV2Responses out;
  Bytes server(view(challenge.serverChallenge));
  // The proof covers the server's challenge too, but what is sent is proof and blob, since the
  // server knows its own challenge.
  Hash16 proof = hmacMd5(ntowf.data(), ntowf.size(), server + blob);
  out.ntResponse = Bytes(view(proof)) + blob;
  out.sessionBaseKey = hmacMd5(ntowf.data(), ntowf.size(), view(proof));
  // A server that sent its time gets zeros in place of the LM response. The other branch joins a
  // 16-byte hash and the 8-byte challenge, so the field has 24 bytes either way.
  if (hasTimestamp(challenge.targetInfo)) {
    out.lmResponse.assign(24, '\0');
  } else {
    Hash16 lm = hmacMd5(ntowf.data(), ntowf.size(), server + Bytes(view(clientChallenge)));
    out.lmResponse = Bytes(view(lm)) + Bytes(view(clientChallenge));
  }
  return out;
}

std::variant<Bytes, NtlmError> ntlmAuthenticate(const NtlmIdentity& identity, const NtlmChallenge& challenge,
                                                const Challenge8& clientChallenge, std::uint64_t timestamp) {
  NtlmV2Responses responses =
      ntlmV2Responses(ntowfV2(identity.password, identity.user, identity.domain), challenge, clientChallenge, timestamp);
  // Unicode unless the server only speaks the OEM character set.
  const bool unicode = (challenge.flags & kUnicode) || !(challenge.flags & kOem);
  // Affects the three names in the message; the key and the responses are derived from UTF-16 in
  // both cases.
  auto text = [&](std::string_view s) { return unicode ? utf16le(s) : Bytes(s); };
  std::uint32_t flags = unicode ? kNtlmNegotiateFlags : (kNtlmNegotiateFlags & ~kUnicode) | kOem;

  Bytes head(kSignature);
  put32(head, 3);
  // 8 + 4 + 48 + 4 makes a head of 64 bytes: the slots fill 12 to 59 and the flags stand at 60.
  head.append(48, '\0');  // six field slots
  put32(head, flags);
  Bytes domain = text(identity.domain), user = text(identity.user), station = text(identity.workstation), noKey;
  // The list order sets the payload order, names before responses, while the first number names
  // the slot. The domain therefore begins at offset 64.
  return layout(std::move(head), {{28, &domain},
                                  {36, &user},
                                  {44, &station},
                                  {12, &responses.lmResponse},
                                  {20, &responses.ntResponse},
                                  {52, &noKey}});
}

std::uint64_t ntlmTimestampNow() {
  using namespace std::chrono;
  constexpr std::uint64_t kEpochDifference = 11644473600ull;  // seconds from 1601 to 1970
  // FILETIME counts steps of 100 nanoseconds, hence the division.
  auto ticks = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
  return kEpochDifference * 10000000ull + static_cast<std::uint64_t>(ticks);
}

Challenge8 randomClientChallenge() {
  Challenge8 out{};
  if (!base::fillRandom(out))
    throw std::runtime_error("no random bytes for the client challenge");
  return out;
}

std::optional<Bytes> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;  // a token in a header is padded
  // Qualified on purpose: the unqualified name would call this function again without end.
  return net::decodeBase64(text);
}

}  // namespace velmora::net::auth
