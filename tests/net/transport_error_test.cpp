/*
 * Pins the exact texts that classifyError() and certificateReason() return. The first joins a
 * German reason, the error message and one arrow line per cause; the second turns an OpenSSL
 * verification result into a short name. Such a name appears inside a cause line of the
 * certificate case, so the wording of both has to stay in step.
 */
#include "net/transport_error.h"

#include <openssl/x509_vfy.h>

#include <gtest/gtest.h>

namespace velmora::net {
namespace {

using Kind = TransportError::Kind;

TEST(ClassifyError, ReasonByKindWithOneLinePerCause) {
  struct Case {
    Kind kind;
    std::string reason;
  };
  const Case cases[] = {{Kind::timeout, "Zeitüberschreitung"},
                        {Kind::connect, "Verbindung fehlgeschlagen"},
                        {Kind::invalidRequest, "Ungültiger Request"},
                        {Kind::other, "Fehler"}};
  for (const auto& c : cases) {
    TransportError error{c.kind, "error sending request", {"first cause", "second cause"}};
    EXPECT_EQ(classifyError(error), c.reason + ": error sending request\n  → first cause\n  → second cause");
  }
  // Without causes the text ends after the message, with no trailing newline or arrow.
  EXPECT_EQ(classifyError({Kind::other, "plain", {}}), "Fehler: plain");
}

// The connect kind alone would give "Verbindung fehlgeschlagen". The verifier's reason is the
// second cause here, and both causes still appear in their original order.
TEST(ClassifyError, AnInvalidPeerCertificateAnywhereWinsOverTheKind) {
  TransportError error{Kind::connect, "error sending request", {"SSL peer certificate was not OK",
                                                                "invalid peer certificate: UnknownIssuer"}};
  EXPECT_EQ(classifyError(error),
            "Zertifikat nicht vertrauenswürdig: error sending request\n  → SSL peer certificate was not OK\n"
            "  → invalid peer certificate: UnknownIssuer");
}

TEST(CertificateReason, NamesTheVerifierResults) {
  // Different OpenSSL results may share a name: a self-signed certificate and a missing local
  // issuer both read as UnknownIssuer.
  EXPECT_EQ(certificateReason(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT), "UnknownIssuer");
  EXPECT_EQ(certificateReason(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY), "UnknownIssuer");
  EXPECT_EQ(certificateReason(X509_V_ERR_CERT_HAS_EXPIRED), "Expired");
  EXPECT_EQ(certificateReason(X509_V_ERR_CERT_NOT_YET_VALID), "NotValidYet");
  EXPECT_EQ(certificateReason(X509_V_ERR_HOSTNAME_MISMATCH), "NotValidForName");
  EXPECT_EQ(certificateReason(X509_V_ERR_CERT_REVOKED), "Revoked");
  // A result without a short name of its own is wrapped in Other(), with OpenSSL's description
  // inside.
  EXPECT_EQ(certificateReason(X509_V_ERR_CERT_CHAIN_TOO_LONG), "Other(certificate chain too long)");
}

}  // namespace
}  // namespace velmora::net
