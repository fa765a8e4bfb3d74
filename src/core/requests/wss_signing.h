#pragma once
// Internal to wss.cpp: the X.509 signature of a WS-Security header. Includes libxml2; keep it
// out of public headers.
#include "core/model/records.h"
#include "core/text/catalogue.h"

#include <libxml/tree.h>

#include <chrono>
#include <string>
#include <variant>
#include <vector>

namespace velmora::requests::detail {

struct SigningKey {
  std::string keyPem;   // the private key, unencrypted, for the signing library
  std::string certDer;  // the certificate for the BinarySecurityToken
};

// Reads the PEM key and certificate or the PKCS#12 bundle and checks that they can sign now
// (RSA, matching, certificate valid at `now`); else the user's error text.
std::variant<SigningKey, std::string> loadSigningKey(const model::WssSettings& settings,
                                                     std::chrono::system_clock::time_point now, text::Language language);

// Puts the BinarySecurityToken first into `security` and the Signature over the elements of
// `signedIds` (their wsu:Id attributes) last: RSA-SHA256, exclusive canonicalisation. Empty,
// or the failure.
std::string signSecurityHeader(xmlNode* security, xmlNs* wsse, xmlNs* wsu, const SigningKey& key,
                               const std::vector<xmlAttr*>& signedIds,
                               const std::string& tokenId, text::Language language);

// Verifies the first ds:Signature below `envelope` with the certificate's key; wsu:Id and Id
// attributes count as IDs. Empty, or why it does not hold.
std::string verifySignature(xmlDoc* doc, const std::string& certPem, text::Language language);

}  // namespace velmora::requests::detail
