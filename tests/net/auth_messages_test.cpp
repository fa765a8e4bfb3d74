// Message building of the handshakes against published vectors: MD4 (RFC 1320), Digest
// (RFC 7616 section 3.9.1, RFC 2617 section 3.5) and NTLMv2 (the NTLM protocol's own example, 4.2.4).
#include "net/auth/digest.h"
#include "net/auth/md4.h"
#include "net/auth/ntlm.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::net::auth {
namespace {

// Checks the functions that compute handshake messages against fixed expected values, without any
// sending. The Digest tests parse a challenge and pass it with credentials to digestAuthorization.
// The NTLM tests derive a key, combine it with a parsed challenge into responses, and then look at
// the finished messages byte by byte. Client nonces, client challenges and times are passed in as
// arguments, which makes the results repeatable. The small helpers turn raw bytes into hex and
// back, so the vectors can be written as text and a mismatch prints readably.
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    // Without the cast a byte from 0x80 up could be negative and index outside the table. 0xe2
    // gives digits[14] and digits[2], so "e2".
    auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Lets hashes and challenges held in arrays be printed by the overload above.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& a) {
  return hex(std::string_view(reinterpret_cast<const char*>(a.data()), N));
}

// Turns each pair of digits into one byte, "4e54" into 0x4e 0x54. A single digit left at the end
// is ignored, and stoi throws on a pair that does not start as a number.
std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

// Little-endian UTF-16 by adding a zero byte after each character, "Us" becoming 55 00 73 00. This
// holds for ASCII only.
std::string utf16(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

// Reads one security buffer (length, maximum length, offset) of an NTLM message.
std::string field(std::string_view message, std::size_t at) {
  // Low byte first, so 0c 00 reads as 12. The casts keep bytes from 0x80 up from being
  // sign-extended, which would set all the higher bits.
  auto u16 = [&](std::size_t i) { return static_cast<unsigned char>(message[i]) | static_cast<unsigned char>(message[i + 1]) << 8; };
  // The maximum length at at + 2 is skipped, and the four-byte offset counts from the start of the
  // message.
  std::size_t length = u16(at), offset = u16(at + 4) | u16(at + 6) << 16;
  return std::string(message.substr(offset, length));
}

TEST(Md4, Rfc1320TestSuite) {
  // The empty input consists of padding alone, and the last one has 80 bytes and so runs past
  // MD4's 64-byte block.
  const std::pair<std::string, std::string> cases[] = {
      {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {"a", "bde52cb31de33e46245e05fbdbd6fb24"},
      {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(hex(md4(input)), expected) << input;
}

// A printf format whose only placeholder is the algorithm, so no other percent sign may be added
// to the text.
const char* const kRfc7616Challenge =
    "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=%s, "
    "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"";

std::string rfc7616Challenge(const char* algorithm) {
  // snprintf would cut a longer text silently; the filled-in challenge is well below 512
  // characters.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, kRfc7616Challenge, algorithm);
  return buffer;
}

TEST(Digest, Rfc7616ExamplesForMd5AndSha256) {
  // Challenge and credentials are the same in both cases, so only the hash function makes the
  // difference.
  const std::pair<const char*, const char*> cases[] = {
      {"MD5", "8ca523f5e9506fed4657c9700eebdbec"},
      {"SHA-256", "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
  };
  for (const auto& [algorithm, response] : cases) {
    SCOPED_TRACE(algorithm);
    auto parsed = parseDigestChallenge(rfc7616Challenge(algorithm));
    ASSERT_TRUE(std::holds_alternative<DigestChallenge>(parsed)) << std::get<DigestError>(parsed).description;
    const auto& challenge = std::get<DigestChallenge>(parsed);
    EXPECT_EQ(challenge.realm, "http-auth@example.org");
    // The list is written "auth, auth-int"; the blank after the comma must not end up in the
    // second entry.
    EXPECT_EQ(challenge.qop, (std::vector<std::string>{"auth", "auth-int"}));
    // This example spells the password with a small "of", the RFC 2617 one below with a capital
    // "Of". The expected responses depend on it. The final 1 is the nonce count, written as
    // nc=00000001.
    DigestCredentials credentials{"Mufasa", "Circle of Life", "GET", "/dir/index.html", std::nullopt,
                                  "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", 1};
    auto header = digestAuthorization(challenge, credentials);
    ASSERT_TRUE(std::holds_alternative<std::string>(header));
    // The whole header is compared, which fixes the order of the parameters and their quoting:
    // algorithm, qop and nc stand without quotes. It also shows that auth is chosen when auth-int
    // is offered as well.
    EXPECT_EQ(std::get<std::string>(header),
              std::string("Digest username=\"Mufasa\", realm=\"http-auth@example.org\", "
                          "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", uri=\"/dir/index.html\", algorithm=") +
                  algorithm + ", response=\"" + response +
                  "\", qop=auth, nc=00000001, cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", "
                  "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"");
  }
}

TEST(Digest, Rfc2617ExampleWithLowerCaseSchemeAndNoAlgorithm) {
  // Here the parameters follow each other without blanks after the commas, which the parser must
  // accept too.
  auto parsed = parseDigestChallenge(
      "digest realm=\"testrealm@host.com\",qop=\"auth,auth-int\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
      "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"");
  ASSERT_TRUE(std::holds_alternative<DigestChallenge>(parsed));
  auto header = digestAuthorization(std::get<DigestChallenge>(parsed),
                                    {"Mufasa", "Circle Of Life", "GET", "/dir/index.html", std::nullopt, "0a4f113b", 1});
  ASSERT_TRUE(std::holds_alternative<std::string>(header));
  const std::string& value = std::get<std::string>(header);
  // 32 hex digits: without an algorithm in the challenge, MD5 is used.
  EXPECT_NE(value.find("response=\"6629fae49393a05397450978507c4ef1\""), std::string::npos) << value;
  EXPECT_EQ(value.find("algorithm"), std::string::npos);  // none offered, none echoed
}

TEST(Digest, SessionAlgorithmsAuthIntAndNoQop) {
  // Expected values computed independently from the formulas of RFC 7616 section 3.4.
  DigestCredentials credentials{"u", "p", "POST", "/x?y=1", std::string("body"), "c", 1};
  struct Case {
    std::string challenge;
    std::vector<std::string> expected;  // each part of the header
  };
  const Case cases[] = {
      // MD5-sess: HA1 = MD5(MD5(u:r:p):n:c); qop auth.
      {R"(Digest realm="r", nonce="n", qop="auth", algorithm=MD5-sess)", {"response=\"856b1734332760d65f59f752b7eac4ff\""}},
      // auth-int only: HA2 = MD5(POST:/x?y=1:MD5(body)).
      {R"(Digest realm="r", nonce="n", qop="auth-int")", {"response=\"7e91cdc85f467766bd0f441d50fb8049\", qop=auth-int"}},
      // No qop (RFC 2069): response = MD5(HA1:n:HA2), no nc or cnonce.
      {R"(Digest realm="r", nonce="n")", {"response=\"53e5b46628080b405f34d0d7ac3dd5c6\""}},
      // SHA-256-sess: HA1 = SHA-256(SHA-256(u:r:p):n:c), qop auth.
      {R"(Digest realm="r", nonce="n", algorithm=SHA-256-sess, qop=auth)",
       {"response=\"18cfbee7c5fab0cb221815c8af9cf9c0ad1633c44f7fbc028981ff1006f04266\"", "algorithm=SHA-256-sess"}},
      // SHA-512-256 is SHA-512/256 (its own initial values), not SHA-512 cut short; no qop.
      {R"(Digest realm="r", nonce="n", algorithm=SHA-512-256)",
       {"response=\"d5179d159b79175c5ac61eab08ec3e0e5c9bf42810af8f495c28a36783311e60\"", "algorithm=SHA-512-256"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.challenge);
    auto parsed = parseDigestChallenge(c.challenge);
    ASSERT_TRUE(std::holds_alternative<DigestChallenge>(parsed));
    auto header = digestAuthorization(std::get<DigestChallenge>(parsed), credentials);
    ASSERT_TRUE(std::holds_alternative<std::string>(header)) << std::get<DigestError>(header).description;
    // Only the parts that differ between the cases are looked for; the full layout is compared in
    // the RFC 7616 test.
    for (const auto& part : c.expected)
      EXPECT_NE(std::get<std::string>(header).find(part), std::string::npos) << part << " in " << std::get<std::string>(header);
  }
}

TEST(Digest, ChallengesThatCannotBeReadOrAnswered) {
  // These already fail in the parser because their form is wrong or a required part is missing.
  const char* unreadable[] = {
      "Digest realm=\"r\"",                      // no nonce
      "Digest realm=\"r, nonce=\"n\"",           // unbalanced quotes
      "Digest realm",                            // no value
      "Basic realm=\"r\"",                       // another scheme
      "Digest realm=\"r\" nonce=\"n\"",          // missing comma
  };
  for (const char* text : unreadable)
    EXPECT_TRUE(std::holds_alternative<DigestError>(parseDigestChallenge(text))) << text;

  // These are well-formed, so parsing succeeds and the error comes only from digestAuthorization,
  // which supports neither this algorithm nor this qop. The two stages must stay apart, because
  // the handshake reports them with different texts.
  const char* unanswerable[] = {
      R"(Digest realm="r", nonce="n", algorithm=SHA-1)",
      R"(Digest realm="r", nonce="n", qop="auth-conf")",
  };
  for (const char* text : unanswerable) {
    auto parsed = parseDigestChallenge(text);
    ASSERT_TRUE(std::holds_alternative<DigestChallenge>(parsed)) << text;
    auto header = digestAuthorization(std::get<DigestChallenge>(parsed), {"u", "p", "GET", "/", {}, "c", 1});
    ASSERT_TRUE(std::holds_alternative<DigestError>(header)) << text;
    // The description is the part that tells the user what went wrong, so it must not be empty.
    EXPECT_FALSE(std::get<DigestError>(header).description.empty());
  }
}

TEST(Digest, UserNamesThatNeedEscapingOrExtendedNotation) {
  auto parsed = parseDigestChallenge(R"(Digest realm="r", nonce="n", qop=auth)");
  ASSERT_TRUE(std::holds_alternative<DigestChallenge>(parsed));
  // The name is a"b\c. Unescaped, its quote would end the value early, so both the quote and the
  // backslash get a backslash in front.
  auto quotedName = std::get<std::string>(
      digestAuthorization(std::get<DigestChallenge>(parsed), {"a\"b\\c", "p", "GET", "/", {}, "c", 1}));
  EXPECT_EQ(quotedName.rfind(R"(Digest username="a\"b\\c", )", 0), 0u) << quotedName;
  // A name outside ASCII switches to the username* form, which has no quotes and percent-encodes
  // the UTF-8 bytes: the umlaut C3 A4 becomes %C3%A4.
  auto umlaut = std::get<std::string>(
      digestAuthorization(std::get<DigestChallenge>(parsed), {"J\xC3\xA4son", "p", "GET", "/", {}, "c", 1}));
  EXPECT_EQ(umlaut.rfind("Digest username*=UTF-8''J%C3%A4son, ", 0), 0u) << umlaut;
}

// The client nonce enters the response hash and should be new for each handshake; a generator that
// returns a constant fails here.
TEST(Digest, FreshClientNoncesDiffer) { EXPECT_NE(randomCnonce(), randomCnonce()); }

// The CHALLENGE message of the NTLMv2 example: target name "Server", AV pairs for the
// domain "Domain" and the computer "Server".
const std::string kExampleChallenge = unhex(
    "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef00000000000000002400240044000000"
    "060070170000000f53006500720076006500720002000c0044006f006d00610069006e0001000c00530065007200760065"
    "00720000000000");
// Given by the example. It reappears at the end of the LM response and inside the blob.
const Challenge8 kClientChallenge = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};

TEST(Ntlm, NtlmV2ExampleVectors) {
  // The first step of the key is MD4 over the password in UTF-16. The second, in ntowfV2, mixes in
  // the user and the domain, so an error in either step can be told apart.
  EXPECT_EQ(hex(md4(utf16("Password"))), "a46ecfd7d3e5be03630ec990b6f5164d");
  Hash16 key = ntowfV2("Password", "User", "Domain");
  EXPECT_EQ(hex(key), "0c868a403bfd7a93a3001ef22ef02e3f");

  // The numbers in the message are little-endian: the flag bytes 33 82 8a e2 read as 0xe28a8233,
  // and the length 24 00 of the target info as 0x24, which is 36.
  auto challenge = parseNtlmChallenge(kExampleChallenge);
  ASSERT_TRUE(challenge);
  EXPECT_EQ(hex(challenge->serverChallenge), "0123456789abcdef");
  EXPECT_EQ(challenge->flags, 0xe28a8233u);
  EXPECT_EQ(challenge->targetInfo.size(), 36u);

  NtlmV2Responses responses = ntlmV2Responses(key, *challenge, kClientChallenge, 0);
  // 24 bytes: a 16-byte proof followed by the 8 bytes of the client challenge.
  EXPECT_EQ(hex(responses.lmResponse), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  // The first 16 bytes are the proof and the rest is the blob it was computed over. The time 0
  // passed in shows up there as eight zero bytes.
  EXPECT_EQ(hex(responses.ntResponse.substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(hex(responses.sessionBaseKey), "8de40ccadbc14a82f15cb0ad0de95ca3");
  // The blob after the proof: version, reserved, time, client challenge, reserved, AV pairs, reserved.
  EXPECT_EQ(hex(responses.ntResponse.substr(16)),
            "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000" + hex(challenge->targetInfo) + "00000000");
}

TEST(Ntlm, NegotiateMessageCarriesTheFlagsAndTheWorkstation) {
  auto message = ntlmNegotiate("VELMORA");
  ASSERT_TRUE(std::holds_alternative<Bytes>(message));
  // The groups are signature, type 1, flags, an empty domain buffer and the workstation buffer.
  // The fixed part is 8 + 4 + 4 + 8 + 8 = 32 bytes, hence the offset 0x20, where the seven letters
  // of VELMORA follow with one byte each, not in UTF-16.
  EXPECT_EQ(hex(std::get<Bytes>(message)),
            "4e544c4d53535000" "01000000" "05a20800" "0000000020000000" "0700070020000000" "56454c4d4f5241");
}

TEST(Ntlm, AuthenticateMessageLaysOutTheIdentityAndResponses) {
  auto challenge = parseNtlmChallenge(kExampleChallenge);
  ASSERT_TRUE(challenge);
  NtlmIdentity identity{"Domain", "User", "Password", "COMPUTER"};
  auto message = ntlmAuthenticate(identity, *challenge, kClientChallenge, 0);
  ASSERT_TRUE(std::holds_alternative<Bytes>(message));
  const Bytes& bytes = std::get<Bytes>(message);
  // The length is given because the literal contains zero bytes. The byte after the signature is
  // the message type, 3.
  EXPECT_EQ(bytes.substr(0, 12), std::string("NTLMSSP\0\3\0\0\0", 12));
  EXPECT_EQ(hex(bytes.substr(60, 4)), "05a20800");
  // The security buffers take 8 bytes each and start at 12: LM response, NT response, domain,
  // user, workstation and session key, which puts the flags at 60. Names are in UTF-16 here,
  // unlike in the first message.
  EXPECT_EQ(field(bytes, 28), utf16("Domain"));
  EXPECT_EQ(field(bytes, 36), utf16("User"));
  EXPECT_EQ(field(bytes, 44), utf16("COMPUTER"));
  // Key, challenge, client challenge and time are those of the vector test, so the same responses
  // must appear in the message.
  EXPECT_EQ(hex(field(bytes, 12)), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(hex(field(bytes, 20).substr(0, 16)), "68cd0ab851e51c96aabc927bebef6a1c");
  // The session key buffer is present but has length 0.
  EXPECT_EQ(field(bytes, 52), "");
}

TEST(Ntlm, ServerTimestampMeansZeroLmResponse) {
  NtlmChallenge challenge;
  // One AV pair with id 7 and length 8, both little-endian, which is the server's timestamp,
  // followed by the empty pair that ends the list.
  challenge.targetInfo = unhex("07000800" "0102030405060708" "00000000");
  NtlmV2Responses responses = ntlmV2Responses(ntowfV2("p", "u", "d"), challenge, kClientChallenge, 1);
  // With a timestamp present, the LM response keeps its 24 bytes but carries no proof.
  EXPECT_EQ(responses.lmResponse, std::string(24, '\0'));
}

TEST(Ntlm, MalformedChallengesAreRejected) {
  // Target info starts at 68 and is 36 bytes long, so it ends exactly at the message's 104 bytes.
  // Cutting off 10 leaves the length field pointing past the end.
  std::string truncatedInfo = kExampleChallenge.substr(0, kExampleChallenge.size() - 10);
  std::string wrongType = kExampleChallenge;
  // Byte 8 is the low byte of the message type, which is 2 for a challenge.
  wrongType[8] = 3;
  std::string infoPastTheEnd = kExampleChallenge;
  // Byte 44 is the low byte of the target info offset. It changes from 0x44 to 0xF0, that is 240,
  // far behind the last byte.
  infoPastTheEnd[44] = static_cast<char>(0xF0);
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"short", kExampleChallenge.substr(0, 31)},
      {"no signature", "NTLMSSX" + kExampleChallenge.substr(7)},
      {"type 3", wrongType},
      {"target info beyond the message", truncatedInfo},
      {"offset beyond the message", infoPastTheEnd},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(parseNtlmChallenge(bytes)) << name;
  // The smallest valid one: no target name, no target info.
  EXPECT_TRUE(parseNtlmChallenge(kExampleChallenge.substr(0, 12) + std::string(8, '\0') + kExampleChallenge.substr(20, 12)));
}

TEST(Ntlm, IdentityFromTheCallsFields) {
  struct Case {
    const char *username, *domain, *workstation;
    const char *wantDomain, *wantUser, *wantStation;
  };
  // The user name is split only when the domain field is empty, and only at the first backslash:
  // A\b\c gives domain A and user b\c. With a domain given, the name stays whole, backslash
  // included. An empty workstation becomes VELMORA.
  const Case cases[] = {
      {"CORP\\alice", "", "", "CORP", "alice", "VELMORA"},
      {"CORP\\alice", "OTHER", "PC1", "OTHER", "CORP\\alice", "PC1"},
      {"alice", "", "", "", "alice", "VELMORA"},
      {"A\\b\\c", "", "", "A", "b\\c", "VELMORA"},
  };
  for (const Case& c : cases) {
    NtlmIdentity id = ntlmIdentity(c.username, "pw", c.domain, c.workstation);
    EXPECT_EQ(id.domain, c.wantDomain) << c.username;
    EXPECT_EQ(id.user, c.wantUser) << c.username;
    EXPECT_EQ(id.workstation, c.wantStation) << c.username;
  }
}

TEST(Ntlm, UserNameIsUpperCasedBeyondAscii) {
  // The key depends on the upper-cased user name, the domain keeps its case.
  EXPECT_EQ(ntowfV2("p", "jürgen", "d"), ntowfV2("p", "JÜRGEN", "d"));
  // Only the case of the domain differs, so it must be hashed as given.
  EXPECT_NE(ntowfV2("p", "u", "d"), ntowfV2("p", "u", "D"));
}

TEST(Base64, DecodesStandardTextAndRejectsTheRest) {
  // Twelve characters with one padding sign give 8 bytes. The explicit length keeps the final zero
  // byte in the comparison.
  EXPECT_EQ(decodeBase64("TlRMTVNTUAA="), std::optional<Bytes>(std::string("NTLMSSP\0", 8)));
  // Empty text is valid and gives an empty value, which is not the same as the missing value of a
  // failure.
  EXPECT_EQ(decodeBase64(""), std::optional<Bytes>(""));
  // The blank and the exclamation mark lie outside the alphabet. In "abc" each character is
  // allowed, but three without padding do not fill a group of four.
  EXPECT_FALSE(decodeBase64("not base64!"));
  EXPECT_FALSE(decodeBase64("abc"));
}

}  // namespace
}  // namespace velmora::net::auth
