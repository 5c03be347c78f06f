// Channel binding data of the platform's TLS session, against the values
// the server's end of the same connection computes with OpenSSL (the
// exporter, the client's Finished message) and the digest of the server's
// certificate taken here with the hash its signature calls for; and what
// cannot be had: no handshake yet, TLS 1.2 without the extended master
// secret, a certificate signed without a single hash.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "TestCertificates.h"
#include "nsPlatformSettings.h"
#include "nsTlsSession.h"

namespace {

constexpr char kTrustAnchors[] = "security.trust_anchors";

// The server's end, over memory buffers, handshaking with a client session.
class MemoryServer {
 public:
  MemoryServer(const ServerIdentity& aIdentity, int aVersion, bool aExtendedMasterSecret)
      : mContext(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    SSL_CTX_set_min_proto_version(mContext.get(), aVersion);
    SSL_CTX_set_max_proto_version(mContext.get(), aVersion);
    if (!aExtendedMasterSecret)
      SSL_CTX_set_options(mContext.get(), SSL_OP_NO_EXTENDED_MASTER_SECRET);
    BIO* certificate = BIO_new_mem_buf(aIdentity.chainPem.data(), -1);
    BIO* key = BIO_new_mem_buf(aIdentity.keyPem.data(), -1);
    X509* cert = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, SSL_CTX_use_certificate(mContext.get(), cert));
    EXPECT_EQ(1, SSL_CTX_use_PrivateKey(mContext.get(), pkey));
    X509_free(cert);
    EVP_PKEY_free(pkey);
    BIO_free(certificate);
    BIO_free(key);
    mSsl = SSL_new(mContext.get());
    mIn = BIO_new(BIO_s_mem());
    mOut = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(mIn, -1);
    SSL_set_bio(mSsl, mIn, mOut);
    SSL_set_accept_state(mSsl);
  }
  ~MemoryServer() { SSL_free(mSsl); }

  // Passes bytes both ways until both ends are done.
  bool Handshake(nsTlsSession& aClient) {
    for (int round = 0; round < 20; ++round) {
      const nsresult client = aClient.Handshake();
      std::string wire;
      aClient.TakeOutput(wire);
      if (!wire.empty()) BIO_write(mIn, wire.data(), static_cast<int>(wire.size()));
      const int server = SSL_do_handshake(mSsl);
      char chunk[16384];
      int read = 0;
      while ((read = BIO_read(mOut, chunk, sizeof chunk)) > 0) {
        aClient.Receive(chunk, static_cast<size_t>(read));
      }
      if (client == NS_OK && server == 1) return true;
      if (NS_FAILED(client) && client != NS_BASE_STREAM_WOULD_BLOCK) return false;
    }
    ERR_clear_error();
    return false;
  }

  std::string Exporter() const {
    unsigned char material[32];
    const unsigned char empty[1] = {0};
    EXPECT_EQ(1, SSL_export_keying_material(mSsl, material, sizeof material,
                                            "EXPORTER-Channel-Binding", 24, empty, 0, 1));
    return std::string(reinterpret_cast<char*>(material), sizeof material);
  }
  std::string ClientFinished() const {
    unsigned char finished[EVP_MAX_MD_SIZE];
    const size_t length = SSL_get_peer_finished(mSsl, finished, sizeof finished);
    return std::string(reinterpret_cast<char*>(finished), length);
  }

 private:
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> mContext;
  SSL* mSsl = nullptr;
  BIO* mIn = nullptr;
  BIO* mOut = nullptr;
};

std::string Digest(const std::string& aBytes, const char* aHash) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(aBytes.data(), aBytes.size(), digest, &length, EVP_get_digestbyname(aHash), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

struct BindingCase {
  const char* name;
  int version;
  bool extendedMasterSecret;
  // Key type and signature digest of the server's self-signed certificate.
  const char* keyType;
  const char* signatureDigest;
  // The hash of tls-server-end-point; null: not available.
  const char* endPointHash;
  bool exporter;
  bool unique;
};

void PrintTo(const BindingCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TlsChannelBinding : public ::testing::TestWithParam<BindingCase> {
 protected:
  void SetUp() override { NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile); }
  void TearDown() override { NS_ClearPlatformSetting(kTrustAnchors); }
};

TEST_P(TlsChannelBinding, MatchesTheServersEnd) {
  const BindingCase& row = GetParam();
  const ServerIdentity identity = TestCertificates::SelfSigned(row.keyType, row.signatureDigest);
  // The test's own certificates are not from the test CA.
  nsTlsSession client([](nsresult, const std::string&) { return true; });
  ASSERT_EQ(NS_OK, client.Init(TestCertificates::kServerName));
  std::string data;
  uint16_t version = 0;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, client.GetProtocolVersion(&version));
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, client.GetChannelBinding("tls-exporter", data));

  MemoryServer server(identity, row.version, row.extendedMasterSecret);
  ASSERT_TRUE(server.Handshake(client));

  ASSERT_EQ(NS_OK, client.GetProtocolVersion(&version));
  EXPECT_EQ(row.version, version);
  EXPECT_EQ(row.exporter ? NS_OK : NS_ERROR_NOT_AVAILABLE,
            client.GetChannelBinding("tls-exporter", data));
  if (row.exporter) {
    EXPECT_EQ(server.Exporter(), data);
  }
  EXPECT_EQ(row.unique ? NS_OK : NS_ERROR_NOT_AVAILABLE,
            client.GetChannelBinding("tls-unique", data));
  if (row.unique) {
    EXPECT_EQ(server.ClientFinished(), data);
    // Twelve bytes in TLS 1.2; SHA-384's length in TLS 1.3.
    EXPECT_EQ(row.version == TLS1_3_VERSION ? 48u : 12u, data.size());
  }
  EXPECT_EQ(row.endPointHash ? NS_OK : NS_ERROR_NOT_AVAILABLE,
            client.GetChannelBinding("tls-server-end-point", data));
  if (row.endPointHash) {
    EXPECT_EQ(Digest(identity.certificateDer, row.endPointHash), data);
  }
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, client.GetChannelBinding("tls-unique-for-telnet", data));
}

INSTANTIATE_TEST_SUITE_P(, TlsChannelBinding,
                         ::testing::Values(BindingCase{"Tls13", TLS1_3_VERSION, true, nullptr,
                                                       "SHA256", "SHA256", true, true},
                                           BindingCase{"Tls13Sha384Signature", TLS1_3_VERSION, true,
                                                       nullptr, "SHA384", "SHA384", true, true},
                                           BindingCase{"Tls12Sha512Signature", TLS1_2_VERSION, true,
                                                       nullptr, "SHA512", "SHA512", true, true},
                                           // Without the extended master secret a man in the middle
                                           // can make two connections share these values.
                                           BindingCase{"Tls12WithoutExtendedMasterSecret",
                                                       TLS1_2_VERSION, false, nullptr, "SHA256",
                                                       "SHA256", false, false},
                                           BindingCase{"Tls13Ed25519", TLS1_3_VERSION, true,
                                                       "ED25519", nullptr, nullptr, true, true}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
