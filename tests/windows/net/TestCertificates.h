// The test CA and the server certificates of the TLS tests on Windows:
// made by the script host (tests/windows/script_host.py), which plays the
// servers too, and read here from the folder it names in
// IM_TEST_CERTIFICATES. The same names as on Linux, so that the
// transport's TLS tests run unchanged against Schannel.
#pragma once

#include <string>

struct ServerIdentity {
  // The name the script host knows the identity by.
  std::string label;
  // The server's own certificate, as a client sees it in DER.
  std::string certificateDer;
  // Its SHA-256 digest, which tls-server-end-point gives for it.
  std::string certificateSha256;
};

class TestCertificates {
 public:
  static constexpr const char* kServerName = "example.test";
  static constexpr const char* kOtherName = "other.test";

  static const TestCertificates& Get();

  // The PEM file of the test CA: the trust anchors for the tests.
  std::string caFile;
  // Issued by the test CA for kServerName, 127.0.0.1 and ::1.
  ServerIdentity good;
  // The same, on a server that asks the client for a certificate of its
  // own (and goes on without one).
  ServerIdentity goodAskingForClient;
  // Issued by the test CA for "*.example.test".
  ServerIdentity subdomains;
  // The names of `good`, but no longer valid.
  ServerIdentity expired;
  // Issued by the test CA for kOtherName only.
  ServerIdentity wrongName;
  // For the names of `good`, signed by its own key.
  ServerIdentity selfSigned;
  // For the names of `good`, from a CA nobody trusts.
  ServerIdentity untrustedIssuer;
  // As `good`, but its extended key usage allows clients only.
  ServerIdentity clientOnly;

  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

 private:
  TestCertificates();
};
