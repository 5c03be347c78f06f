// A test CA and the server certificates the TLS tests present, made with
// OpenSSL when first asked for and written as PEM files into a temporary
// directory that is removed when the test program ends.
#pragma once

#include <string>

struct ServerIdentity {
  // The server's certificate followed by the rest of its chain, and its key.
  std::string chainPem;
  std::string keyPem;
  // The server's own certificate, as a client sees it in DER.
  std::string certificateDer;
};

class TestCertificates {
 public:
  // The names the certificates are made for.
  static constexpr const char* kServerName = "example.test";
  static constexpr const char* kOtherName = "other.test";

  // Made once per test program.
  static const TestCertificates& Get();

  // For kServerName and the loopback addresses, signed by its own key of
  // `aKeyType` ("ED25519"; null for P-256) with the digest `aDigest`
  // ("SHA384"; null for a key that signs without one).
  static ServerIdentity SelfSigned(const char* aKeyType, const char* aDigest);

  // The PEM file of the test CA: the trust anchors for the tests.
  std::string caFile;
  // Issued by the test CA for kServerName, 127.0.0.1 and ::1.
  ServerIdentity good;
  // Issued by the test CA for every name one label below kServerName
  // ("*.example.test"), for servers with several virtual hosts.
  ServerIdentity subdomains;
  // The same names, but no longer valid.
  ServerIdentity expired;
  // Issued by the test CA for kOtherName only.
  ServerIdentity wrongName;
  // For kServerName and the loopback addresses, signed by its own key.
  ServerIdentity selfSigned;
  // For kServerName and the loopback addresses, from a CA nobody trusts.
  ServerIdentity untrustedIssuer;

  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

 private:
  TestCertificates();
  ~TestCertificates();

  std::string mDirectory;
};
