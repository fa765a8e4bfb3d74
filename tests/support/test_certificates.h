#pragma once
// Certificates made at test time: a certificate authority and leaf certificates signed by
// it (or by themselves), with chosen names and validity, written as PEM files.
#include "support/loopback_server.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test_support {

struct CertificateSpec {
  std::vector<std::string> altNames{"DNS:localhost", "IP:127.0.0.1"};
  std::chrono::hours notBefore{-24};  // relative to now
  std::chrono::hours notAfter{24 * 30};
  bool selfSigned = false;  // not issued by the authority
  bool rsa = false;         // an RSA 2048 key instead of P-256
};

class TestCertificates {
 public:
  // Creates the authority's key and certificate in `folder` (ca.pem).
  explicit TestCertificates(std::filesystem::path folder);
  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::filesystem::path& authorityFile() const;
  // A server certificate and key named `name`.pem / `name`.key in the folder.
  TlsFiles issue(const std::string& name, const CertificateSpec& spec = {});

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora::test_support
