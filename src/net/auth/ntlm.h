#pragma once
// NTLM messages with NTLMv2 responses: the NEGOTIATE message, reading the server's CHALLENGE,
// and the AUTHENTICATE message. Plain functions over bytes, checked against published vectors.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::net::auth {

// NEGOTIATE_UNICODE, REQUEST_TARGET, NEGOTIATE_NTLM, NEGOTIATE_OEM_WORKSTATION_SUPPLIED,
// NEGOTIATE_ALWAYS_SIGN, NEGOTIATE_EXTENDED_SESSIONSECURITY.
inline constexpr std::uint32_t kNtlmNegotiateFlags = 0x0008A205;

using Bytes = std::string;  // raw message bytes
using Hash16 = std::array<std::uint8_t, 16>;
using Challenge8 = std::array<std::uint8_t, 8>;

// Why a message cannot be built (the component's own description).
struct NtlmError {
  std::string description;
};

// Who authenticates: already split into domain and user.
struct NtlmIdentity {
  std::string domain;
  std::string user;
  std::string password;
  std::string workstation;
};

// Domain and user from the call's fields: an explicit domain wins; else "DOMAIN\user" is split
// at the first backslash. An empty workstation becomes "VELMORA".
NtlmIdentity ntlmIdentity(std::string_view username, std::string_view password, std::string_view domain,
                          std::string_view workstation);

std::variant<Bytes, NtlmError> ntlmNegotiate(std::string_view workstation);

struct NtlmChallenge {
  std::uint32_t flags = 0;
  Challenge8 serverChallenge{};
  Bytes targetInfo;  // AV pairs, as sent
};

// The CHALLENGE message in `bytes`, or nothing when they are no valid one.
std::optional<NtlmChallenge> parseNtlmChallenge(std::string_view bytes);

// NTOWFv2: HMAC-MD5 of the upper-cased user and the domain (UTF-16LE), keyed by the NT hash.
Hash16 ntowfV2(std::string_view password, std::string_view user, std::string_view domain);

struct NtlmV2Responses {
  Bytes ntResponse;  // NTProofStr followed by the client blob
  Bytes lmResponse;  // LMv2 (or 24 zero bytes when the server sent a timestamp)
  Hash16 sessionBaseKey{};
};

// `timestamp` in 100-nanosecond ticks since 1601-01-01 (Windows FILETIME).
NtlmV2Responses ntlmV2Responses(const Hash16& ntowf, const NtlmChallenge& challenge, const Challenge8& clientChallenge,
                                std::uint64_t timestamp);

std::variant<Bytes, NtlmError> ntlmAuthenticate(const NtlmIdentity& identity, const NtlmChallenge& challenge,
                                                const Challenge8& clientChallenge, std::uint64_t timestamp);

// The current time as FILETIME ticks; a fresh random client challenge.
std::uint64_t ntlmTimestampNow();
Challenge8 randomClientChallenge();

// Standard base64 decoding; nothing when the text is no valid base64.
std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace velmora::net::auth
