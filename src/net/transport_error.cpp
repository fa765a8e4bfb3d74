#include "net/transport_error.h"

#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <utility>

namespace velmora::net {
namespace {

// Matched literally and with case, so a text that words it differently falls back to the reason of
// its kind.
constexpr std::string_view certificateMarker = "invalid peer certificate";

bool mentionsCertificate(const TransportError& error) {
  auto mentions = [](const std::string& text) { return text.find(certificateMarker) != std::string::npos; };
  return mentions(error.description) || std::any_of(error.causes.begin(), error.causes.end(), mentions);
}

std::string_view reasonFor(TransportError::Kind kind) {
  switch (kind) {
    case TransportError::Kind::timeout: return "Zeitüberschreitung";
    case TransportError::Kind::connect: return "Verbindung fehlgeschlagen";
    case TransportError::Kind::invalidRequest: return "Ungültiger Request";
    // Leaves the switch for the general word below, as does a value outside the enumeration.
    case TransportError::Kind::other: break;
  }
  return "Fehler";
}

// Keep the size equal to the number of rows: a larger one would add zero rows, and code 0 would
// then match with an empty name.
constexpr std::array<std::pair<long, std::string_view>, 14> certificateReasons{{
    {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "UnknownIssuer"},
    {X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "UnknownIssuer"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT, "UnknownIssuer"},
    {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "UnknownIssuer"},
    {X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, "UnknownIssuer"},
    {X509_V_ERR_CERT_UNTRUSTED, "UnknownIssuer"},
    {X509_V_ERR_CERT_HAS_EXPIRED, "Expired"},
    {X509_V_ERR_CERT_NOT_YET_VALID, "NotValidYet"},
    {X509_V_ERR_HOSTNAME_MISMATCH, "NotValidForName"},
    {X509_V_ERR_IP_ADDRESS_MISMATCH, "NotValidForName"},
    {X509_V_ERR_CERT_REVOKED, "Revoked"},
    {X509_V_ERR_CERT_SIGNATURE_FAILURE, "BadSignature"},
    {X509_V_ERR_INVALID_PURPOSE, "InvalidPurpose"},
    {X509_V_ERR_INVALID_CA, "CaUsedAsEndEntity"},
}};

}  // namespace

std::string certificateReason(long verifyResult) {
  for (const auto& [code, name] : certificateReasons)
    if (code == verifyResult) return std::string(name);
  return "Other(" + std::string(X509_verify_cert_error_string(verifyResult)) + ")";
}

std::string maskedUrl(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme + 3;
  const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(url);
  const std::size_t colon = url.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "••••••" + std::string(url.substr(at));
}

TransportError invalidRequest(std::string description, std::string cause) {
  return {TransportError::Kind::invalidRequest, std::move(description), {std::move(cause)}};
}

std::string classifyError(const TransportError& error) {
  // The certificate outranks the kind: a connect error with the cause "invalid peer certificate:
  // Expired" is headed "Zertifikat nicht vertrauenswürdig", not "Verbindung fehlgeschlagen".
  std::string text(mentionsCertificate(error) ? "Zertifikat nicht vertrauenswürdig" : reasonFor(error.kind));
  text += ": " + error.description;
  for (const auto& cause : error.causes) text += "\n  → " + cause;
  return text;
}

std::string sizeText(std::uint64_t bytes) {
  constexpr std::pair<std::uint64_t, const char*> units[] = {{1ull << 30, "GiB"}, {1ull << 20, "MiB"}, {1ull << 10, "KiB"}};
  for (const auto& [unit, name] : units)
    if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + " " + name;
  return std::to_string(bytes) + " bytes";
}

}  // namespace velmora::net
