#include "TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kDay = 24 * 60 * 60;
constexpr const char* kLoopbackNames = "IP:127.0.0.1,IP:::1";

void Check(bool aOk, const char* aWhat) {
  if (!aOk) throw std::runtime_error(std::string("test certificates: ") + aWhat);
}

KeyPtr NewKey() {
  // P-256 keys are made in no time, unlike RSA ones.
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key");
  return key;
}

void AddExtension(X509* aCert, X509* aIssuer, int aNid, const std::string& aValue) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, aIssuer, aCert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, aNid, aValue.c_str());
  Check(extension != nullptr, "extension");
  X509_add_ext(aCert, extension, -1);
  X509_EXTENSION_free(extension);
}

struct Validity {
  long notBefore;
  long notAfter;
};
constexpr Validity kCurrent{-kDay, 30 * kDay};
constexpr Validity kPast{-30 * kDay, -kDay};

// A certificate for `aCommonName` with the subject alternative names
// `aNames` (none for a CA), signed by `aIssuerKey` under `aIssuer` (itself
// when null) with `aDigest` (none for keys that sign without one).
CertPtr Issue(EVP_PKEY* aKey, const std::string& aCommonName, const std::string& aNames, bool aIsCa,
              Validity aValidity, X509* aIssuer, EVP_PKEY* aIssuerKey,
              const EVP_MD* aDigest = EVP_sha256()) {
  static long serial = 1;
  CertPtr cert(X509_new(), X509_free);
  Check(cert != nullptr, "certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), aValidity.notBefore);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), aValidity.notAfter);
  X509_set_pubkey(cert.get(), aKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(aCommonName.c_str()), -1, -1,
                             0);
  X509* issuer = aIssuer ? aIssuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));
  if (aIsCa) {
    AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), issuer, NID_subject_alt_name, aNames);
  }
  AddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  Check(X509_sign(cert.get(), aIssuerKey ? aIssuerKey : aKey, aDigest) > 0, "signature");
  return cert;
}

std::string CertificatePem(X509* aCert) {
  BIO* memory = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(memory, aCert);
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(memory);
  return pem;
}

std::string KeyPem(EVP_PKEY* aKey) {
  BIO* memory = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(memory, aKey, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(memory, &data);
  std::string pem(data, static_cast<size_t>(length));
  BIO_free(memory);
  return pem;
}

std::string CertificateDer(X509* aCert) {
  const int length = i2d_X509(aCert, nullptr);
  std::string der(static_cast<size_t>(length), '\0');
  auto* cursor = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(aCert, &cursor);
  return der;
}

ServerIdentity MakeIdentity(const std::string& aCommonName, const std::string& aNames,
                            Validity aValidity, X509* aIssuer, EVP_PKEY* aIssuerKey,
                            KeyPtr aKey = NewKey(), const EVP_MD* aDigest = EVP_sha256()) {
  KeyPtr key = std::move(aKey);
  CertPtr cert =
      Issue(key.get(), aCommonName, aNames, false, aValidity, aIssuer, aIssuerKey, aDigest);
  ServerIdentity identity;
  identity.chainPem = CertificatePem(cert.get());
  if (aIssuer) identity.chainPem += CertificatePem(aIssuer);
  identity.keyPem = KeyPem(key.get());
  identity.certificateDer = CertificateDer(cert.get());
  return identity;
}

void WriteFile(const std::filesystem::path& aPath, const std::string& aText) {
  std::ofstream file(aPath, std::ios::binary);
  file << aText;
  Check(file.good(), "file");
}

}  // namespace

ServerIdentity TestCertificates::SelfSigned(const char* aKeyType, const char* aDigest) {
  KeyPtr key(aKeyType ? EVP_PKEY_Q_keygen(nullptr, nullptr, aKeyType) : NewKey().release(),
             EVP_PKEY_free);
  Check(key != nullptr, "key");
  const EVP_MD* digest = aDigest ? EVP_get_digestbyname(aDigest) : nullptr;
  Check(!aDigest || digest, "digest");
  const std::string names = std::string("DNS:") + kServerName + "," + kLoopbackNames;
  return MakeIdentity(kServerName, names, kCurrent, nullptr, nullptr, std::move(key), digest);
}

const TestCertificates& TestCertificates::Get() {
  static TestCertificates certificates;
  return certificates;
}

TestCertificates::TestCertificates() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "imservice-certs-XXXXXX").string();
  Check(mkdtemp(pattern.data()) != nullptr, "directory");
  mDirectory = pattern;
  const std::filesystem::path directory(mDirectory);

  KeyPtr caKey = NewKey();
  CertPtr ca = Issue(caKey.get(), "imservice test CA", "", true, kCurrent, nullptr, nullptr);
  KeyPtr strangerKey = NewKey();
  CertPtr stranger =
      Issue(strangerKey.get(), "untrusted test CA", "", true, kCurrent, nullptr, nullptr);

  const std::string serverNames = std::string("DNS:") + kServerName + "," + kLoopbackNames;
  good = MakeIdentity(kServerName, serverNames, kCurrent, ca.get(), caKey.get());
  const std::string wildcard = std::string("*.") + kServerName;
  subdomains = MakeIdentity(wildcard, "DNS:" + wildcard, kCurrent, ca.get(), caKey.get());
  expired = MakeIdentity(kServerName, serverNames, kPast, ca.get(), caKey.get());
  wrongName =
      MakeIdentity(kOtherName, std::string("DNS:") + kOtherName, kCurrent, ca.get(), caKey.get());
  selfSigned = MakeIdentity(kServerName, serverNames, kCurrent, nullptr, nullptr);
  untrustedIssuer =
      MakeIdentity(kServerName, serverNames, kCurrent, stranger.get(), strangerKey.get());

  caFile = (directory / "ca.pem").string();
  WriteFile(caFile, CertificatePem(ca.get()));
  const std::pair<const char*, const ServerIdentity*> identities[] = {
      {"good", &good},
      {"subdomains", &subdomains},
      {"expired", &expired},
      {"wrong-name", &wrongName},
      {"self-signed", &selfSigned},
      {"untrusted-issuer", &untrustedIssuer}};
  for (const auto& [name, identity] : identities) {
    WriteFile(directory / (std::string(name) + ".pem"), identity->chainPem + identity->keyPem);
  }
}

TestCertificates::~TestCertificates() {
  std::error_code ignored;
  std::filesystem::remove_all(mDirectory, ignored);
}
