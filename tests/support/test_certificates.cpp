#include "support/test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace velmora::test_support {
namespace {

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key newKey(bool rsa = false) {
  Key key(rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

// The issuer and subject certificates give OpenSSL the context for values that are computed, such
// as "hash", which is derived from the subject's public key. The key must therefore be set before
// this call.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  // X509_add_ext stored a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName, std::chrono::hours notBefore,
                    std::chrono::hours notAfter) {
  Cert cert(X509_new());
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit, so 0xF3 becomes 0x73 and the DER integer needs no extra leading zero byte.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // Offsets count from now: a notBefore of -24 hours becomes -86400 seconds, a start one day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), std::chrono::seconds(notBefore).count());
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), std::chrono::seconds(notAfter).count());
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  return cert;
}

// Writes the certificate when cert is given, otherwise the key, unencrypted. The folder must
// already exist.
void writePem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "open output");
  // The result is kept so that the file is closed before check can throw.
  bool ok = cert ? PEM_write_X509(file, cert) == 1 : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(file);
  check(ok, "write PEM");
}

}  // namespace

struct TestCertificates::State {
  std::filesystem::path folder;
  std::filesystem::path authorityFile;
  Key authorityKey;
  Cert authority;
};

TestCertificates::TestCertificates(std::filesystem::path folder) : state_(std::make_unique<State>()) {
  state_->folder = std::move(folder);
  state_->authorityKey = newKey();
  state_->authority = newCertificate(state_->authorityKey.get(), "Velmora Test CA", std::chrono::hours(-48),
                                     std::chrono::hours(24 * 365));
  X509* ca = state_->authority.get();
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  check(X509_sign(ca, state_->authorityKey.get(), EVP_sha256()) > 0, "sign authority");
  state_->authorityFile = state_->folder / "ca.pem";
  writePem(state_->authorityFile, ca, nullptr);
}

TestCertificates::~TestCertificates() = default;

const std::filesystem::path& TestCertificates::authorityFile() const { return state_->authorityFile; }

TlsFiles TestCertificates::issue(const std::string& name, const CertificateSpec& spec) {
  Key key = newKey(spec.rsa);
  Cert cert = newCertificate(key.get(), name, spec.notBefore, spec.notAfter);
  X509* issuer = spec.selfSigned ? cert.get() : state_->authority.get();
  EVP_PKEY* signer = spec.selfSigned ? key.get() : state_->authorityKey.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  std::string altNames;
  for (const auto& altName : spec.altNames) altNames += (altNames.empty() ? "" : ",") + altName;
  if (!altNames.empty()) addExtension(cert.get(), issuer, NID_subject_alt_name, altNames);
  addExtension(cert.get(), issuer, NID_basic_constraints, "CA:FALSE");
  addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  check(X509_sign(cert.get(), signer, EVP_sha256()) > 0, "sign certificate");
  TlsFiles files{state_->folder / (name + ".pem"), state_->folder / (name + ".key")};
  writePem(files.certificate, cert.get(), nullptr);
  writePem(files.key, nullptr, key.get());
  return files;
}

}  // namespace velmora::test_support
