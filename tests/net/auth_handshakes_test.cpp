// The handshake drivers with a scripted sender: who sends what, which response is final, and
// every failure text.
#include "net/auth/digest.h"
#include "net/auth/handshakes.h"
#include "net/auth/ntlm.h"
#include "net/base64.h"

#include <gtest/gtest.h>

#include <deque>

namespace velmora::net::auth {
namespace {

// Drives runDigest and runNtlm without a network. A scripted sender answers each leg with the next
// prepared result and records the Authorization value it was given, so the number of records shows
// where a handshake stopped. The recorded values are compared with ones built directly by the
// message functions, which works only because fixedSources replaces the random and time inputs
// with constants. The run helpers expect the final callback before the driver returns, and the
// sender makes that possible by answering synchronously.
RawResponse response(int status, Headers headers = {}, std::string body = {}) {
  return RawResponse{status, std::move(headers), std::move(body)};
}

// Answers each leg with the next scripted result and records the Authorization values sent.
struct ScriptedSender {
  std::deque<ExchangeResult> script;
  std::vector<std::optional<std::string>> sent;

  // The lambda holds a pointer to this sender, so the sender must stay in place until the
  // handshake is over.
  SendLeg leg() {
    return [this](std::optional<std::string> authorization, ExchangeDone done) {
      sent.push_back(std::move(authorization));
      // A leg too many gets a Failure instead of reading from an empty queue, so it shows in the
      // result as well as in the count.
      if (script.empty()) return done(Failure{"no more scripted responses"});
      // The result leaves the queue before done is called, because done may start the next leg,
      // which enters this lambda again.
      ExchangeResult next = std::move(script.front());
      script.pop_front();
      done(std::move(next));
    };
  }
};

// The constants are, in order, the Digest client nonce, the NTLM client challenge and the NTLM
// time. The expected values in the tests repeat them literally, so a change here must be made
// there too.
HandshakeSources fixedSources() {
  return {[] { return std::string("0a4f113b"); },
          [] { return Challenge8{0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}; },
          [] { return std::uint64_t{0}; }};
}

// The address is never contacted. Its query is there so that tests can check that it reaches the
// digest's uri.
PreparedRequest request(std::string url = "http://127.0.0.1:1/dir/index.html?a=1&b=2") {
  return PreparedRequest{"GET", std::move(url), {}, std::nullopt, 0};
}

HostAuth credentials(std::string kind) { return HostAuth{std::move(kind), "Mufasa", "Circle Of Life", "", "", ""}; }

// Returns a Failure when the callback did not fire, so callers can inspect the result without
// checking for an empty optional.
ExchangeResult runDigestWith(ScriptedSender& sender, const PreparedRequest& req = request()) {
  std::optional<ExchangeResult> result;
  runDigest(req, credentials("digest"), sender.leg(), [&](ExchangeResult r) { result = std::move(r); }, fixedSources());
  EXPECT_TRUE(result);
  return result ? std::move(*result) : ExchangeResult{Failure{"never answered"}};
}

// The placeholder makes a comparison with an expected text fail readably when the exchange
// succeeded.
std::string failureText(const ExchangeResult& result) {
  const auto* failure = std::get_if<Failure>(&result);
  return failure ? failure->text : "<no failure>";
}

// -1 stands for a Failure and matches no status used in these tests.
int statusOf(const ExchangeResult& result) {
  const auto* raw = std::get_if<RawResponse>(&result);
  return raw ? raw->status : -1;
}

// The second-leg test replaces the scheme by skipping the first 6 characters, so this text must
// begin with "Digest".
const char* const kChallenge = "Digest realm=\"testrealm@host.com\", qop=\"auth\", nonce=\"abc\", opaque=\"xyz\"";

TEST(DigestHandshake, AnswerWithoutChallengeIsFinalAfterOneLeg) {
  struct Case {
    const char* name;
    ExchangeResult first;
    int status;
  };
  // A second leg needs both a 401 and a Digest challenge. The 500 carries a perfectly good
  // challenge and is still final, so the header alone is not enough.
  const Case cases[] = {
      {"200 at once", response(200), 200},
      {"401 with only Basic", response(401, {{"WWW-Authenticate", "Basic realm=\"r\""}}), 401},
      {"401 without any challenge", response(401), 401},
      {"500", response(500, {{"WWW-Authenticate", kChallenge}}), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one result is scripted: an unwanted second leg would end in a Failure, and statusOf
    // would give -1.
    ScriptedSender sender{{c.first}, {}};
    ExchangeResult result = runDigestWith(sender);
    EXPECT_EQ(statusOf(result), c.status);
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_FALSE(sender.sent[0]);  // the first leg carries no credentials
  }
}

TEST(DigestHandshake, SecondLegAnswersTheChallengeAndItsResponseIsFinal) {
  // Three challenges arrive in separate headers, the first with a lower-case header name.
  // kChallenge + 6 drops "Digest" and leaves the parameters, so the third value has leading blanks
  // and the scheme in capitals.
  ScriptedSender sender{{response(401, {{"www-authenticate", "Basic realm=\"r\""},
                                        {"WWW-Authenticate", "Digest realm=\"\xC3\xA4\", nonce=\"skipped\""},
                                        {"WWW-Authenticate", std::string("  DIGEST") + (kChallenge + 6)}}),
                         response(401, {}, "still no")},
                        {}};
  ExchangeResult result = runDigestWith(sender);
  // A second 401 is returned unchanged.
  EXPECT_EQ(statusOf(result), 401);
  // Both scripted responses are 401, so only the body shows that the second one was returned.
  EXPECT_EQ(std::get<RawResponse>(result).body, "still no");
  ASSERT_EQ(sender.sent.size(), 2u);
  ASSERT_TRUE(sender.sent[1]);
  // The value with a non-ASCII byte was skipped; the capitalised scheme was taken; the URI keeps the query.
  auto challenge = std::get<DigestChallenge>(parseDigestChallenge(kChallenge));
  // The nonce "abc" comes from the third header, the client nonce from fixedSources, and the count
  // is 1 for the first use of the nonce.
  auto expected = digestAuthorization(challenge, {"Mufasa", "Circle Of Life", "GET", "/dir/index.html?a=1&b=2",
                                                  std::nullopt, "0a4f113b", 1});
  EXPECT_EQ(*sender.sent[1], std::get<std::string>(expected));
  EXPECT_NE(sender.sent[1]->find("uri=\"/dir/index.html?a=1&b=2\""), std::string::npos);
}

TEST(DigestHandshake, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::string challenge;
    std::string url;
    std::string prefix;
  };
  // The three cases fail at different steps: reading the challenge, computing the answer, and
  // deriving the uri. All of them come after the first leg, even the bad address, so exactly one
  // leg is recorded each time.
  const Case cases[] = {
      {"unreadable challenge", "Digest realm=\"r\"", "http://h/", "Digest-Challenge nicht lesbar: "},
      {"unsupported algorithm", "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-1", "http://h/",
       "Digest-Anmeldung fehlgeschlagen: "},
      {"address that cannot be parsed", kChallenge, "http://[::1/x", "Ungültige Adresse: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSender sender{{response(401, {{"WWW-Authenticate", c.challenge}})}, {}};
    std::string text = failureText(runDigestWith(sender, request(c.url)));
    // Searching backwards from position 0 can only match at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), c.prefix.size()) << "a description follows";
    EXPECT_EQ(sender.sent.size(), 1u);
  }
  // A transport failure of a leg is handed on unchanged.
  ScriptedSender broken{{Failure{"Verbindung fehlgeschlagen: refused"}}, {}};
  EXPECT_EQ(failureText(runDigestWith(broken)), "Verbindung fehlgeschlagen: refused");
}

// With auth-int the hash covers the body and the method, so the driver has to pass both on from
// the request. If it dropped the body, the response would differ from the expected one.
TEST(DigestHandshake, AuthIntHashesTheBody) {
  PreparedRequest post = request("http://h/p");
  post.method = "POST";
  post.body = "payload";
  ScriptedSender sender{{response(401, {{"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""}}),
                         response(200)},
                        {}};
  EXPECT_EQ(statusOf(runDigestWith(sender, post)), 200);
  auto challenge = std::get<DigestChallenge>(parseDigestChallenge("Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""));
  auto expected = digestAuthorization(challenge, {"Mufasa", "Circle Of Life", "POST", "/p", "payload", "0a4f113b", 1});
  ASSERT_EQ(sender.sent.size(), 2u);
  // An empty optional is unequal to any string, so a missing header fails here without a separate
  // check.
  EXPECT_EQ(sender.sent[1], std::get<std::string>(expected));
}

// The CHALLENGE of the NTLMv2 example, base64.
std::string exampleChallengeBase64() {
  static const unsigned char bytes[] = {
      0x4e, 0x54, 0x4c, 0x4d, 0x53, 0x53, 0x50, 0x00, 0x02, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x0c, 0x00, 0x38, 0x00,
      0x00, 0x00, 0x33, 0x82, 0x8a, 0xe2, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x24, 0x00, 0x24, 0x00, 0x44, 0x00, 0x00, 0x00, 0x06, 0x00, 0x70, 0x17, 0x00, 0x00,
      0x00, 0x0f, 0x53, 0x00, 0x65, 0x00, 0x72, 0x00, 0x76, 0x00, 0x65, 0x00, 0x72, 0x00, 0x02, 0x00, 0x0c, 0x00,
      0x44, 0x00, 0x6f, 0x00, 0x6d, 0x00, 0x61, 0x00, 0x69, 0x00, 0x6e, 0x00, 0x01, 0x00, 0x0c, 0x00, 0x53, 0x00,
      0x65, 0x00, 0x72, 0x00, 0x76, 0x00, 0x65, 0x00, 0x72, 0x00, 0x00, 0x00, 0x00, 0x00};
  // The message contains zero bytes, so the length is given explicitly; a view built from the
  // pointer alone would end at the first one.
  return base64(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// Takes no request, unlike the Digest helper: an NTLM answer does not depend on the method or the
// URL.
ExchangeResult runNtlmWith(ScriptedSender& sender, HostAuth auth) {
  std::optional<ExchangeResult> result;
  runNtlm(auth, sender.leg(), [&](ExchangeResult r) { result = std::move(r); }, fixedSources());
  EXPECT_TRUE(result);
  return result ? std::move(*result) : ExchangeResult{Failure{"never answered"}};
}

// The domain is given inside the user name and the domain field is empty, so the handshake has to
// split it into "Domain" and "User".
HostAuth ntlmUser() { return HostAuth{"ntlm", "Domain\\User", "Password", "", "COMPUTER", ""}; }

TEST(NtlmHandshake, ThreeLegsNegotiateChallengeAuthenticate) {
  // Only two results are scripted, because the challenge is the server's answer to the first leg.
  // It stands second in a comma-separated list, after Negotiate, with its scheme in lower case.
  ScriptedSender sender{{response(401, {{"WWW-Authenticate", "Negotiate, ntlm " + exampleChallengeBase64()}}),
                         response(200, {}, "welcome")},
                        {}};
  ExchangeResult result = runNtlmWith(sender, ntlmUser());
  EXPECT_EQ(statusOf(result), 200);
  ASSERT_EQ(sender.sent.size(), 2u);
  // NTLM sends a message in its very first leg, where Digest sends none.
  EXPECT_EQ(sender.sent[0], "NTLM " + base64(std::get<Bytes>(ntlmNegotiate("COMPUTER"))));
  auto challenge = parseNtlmChallenge(*decodeBase64(exampleChallengeBase64()));
  // The identity is already split here; the client challenge and the time 0 repeat fixedSources.
  auto type3 = ntlmAuthenticate({"Domain", "User", "Password", "COMPUTER"}, *challenge,
                                {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}, 0);
  EXPECT_EQ(sender.sent[1], "NTLM " + base64(std::get<Bytes>(type3)));
}

TEST(NtlmHandshake, EmptyWorkstationIsSentAsVelmora) {
  ScriptedSender sender{{response(200)}, {}};
  HostAuth auth = ntlmUser();
  auth.workstation = "";
  // A server that accepts at once: that response is final.
  EXPECT_EQ(statusOf(runNtlmWith(sender, auth)), 200);
  ASSERT_EQ(sender.sent.size(), 1u);
  EXPECT_EQ(sender.sent[0], "NTLM " + base64(std::get<Bytes>(ntlmNegotiate("VELMORA"))));
}

TEST(NtlmHandshake, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    Headers challengeHeaders;
    std::string expected;  // whole text, or a prefix ending in ": "
  };
  // A missing token counts as no NTLM offer, while a token that cannot be used gets a text of its
  // own. "%%%%" fails in base64 decoding and a description follows; "NTLMSSP" decodes but is too
  // short for a message, and the text ends without one.
  const Case cases[] = {
      {"only Basic", {{"WWW-Authenticate", "Basic realm=\"r\""}},
       "Der Server bietet kein NTLM an (WWW-Authenticate enthält keine NTLM-Challenge)"},
      {"bare NTLM without token", {{"WWW-Authenticate", "NTLM"}},
       "Der Server bietet kein NTLM an (WWW-Authenticate enthält keine NTLM-Challenge)"},
      {"token is no base64", {{"WWW-Authenticate", "NTLM %%%%"}}, "NTLM-Challenge nicht lesbar: "},
      {"token is no CHALLENGE", {{"WWW-Authenticate", "NTLM " + base64("NTLMSSP")}}, "NTLM-Challenge nicht lesbar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSender sender{{response(401, c.challengeHeaders)}, {}};
    std::string text = failureText(runNtlmWith(sender, ntlmUser()));
    // A trailing blank marks a prefix that a description must follow. back() requires a non-empty
    // expected text.
    if (c.expected.back() == ' ') {
      EXPECT_EQ(text.rfind(c.expected, 0), 0u) << text;
      EXPECT_GT(text.size(), c.expected.size());
    } else {
      EXPECT_EQ(text, c.expected);
    }
    // The handshake stops after the first message; no AUTHENTICATE goes out without a readable
    // challenge.
    EXPECT_EQ(sender.sent.size(), 1u);
  }
}

TEST(NtlmHandshake, FinalResponseIsReturnedWhateverItsStatus) {
  // The second 401 offers NTLM again. A driver that took this as a new start would run out of
  // scripted results and return a Failure.
  ScriptedSender sender{{response(401, {{"WWW-Authenticate", "NTLM " + exampleChallengeBase64()}}),
                         response(401, {{"WWW-Authenticate", "NTLM"}}, "wrong password")},
                        {}};
  ExchangeResult result = runNtlmWith(sender, ntlmUser());
  EXPECT_EQ(statusOf(result), 401);
  EXPECT_EQ(std::get<RawResponse>(result).body, "wrong password");
}

}  // namespace
}  // namespace velmora::net::auth
