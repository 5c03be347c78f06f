#include "nsTlsChannelBinding.h"

#include <openssl/err.h>
#include <openssl/x509.h>

#include <memory>

namespace {

constexpr char kExporter[] = "tls-exporter";
constexpr char kServerEndPoint[] = "tls-server-end-point";
constexpr char kUnique[] = "tls-unique";
constexpr char kExporterLabel[] = "EXPORTER-Channel-Binding";
constexpr size_t kExporterLength = 32;

// Below TLS 1.3 the exporter is unique to the connection only when the
// master secret covers the whole handshake.
nsresult ExporterBinding(SSL* aSsl, std::string& aData) {
  if (SSL_version(aSsl) < TLS1_3_VERSION && SSL_get_extms_support(aSsl) != 1) {
    return NS_ERROR_NOT_AVAILABLE;
  }
  unsigned char material[kExporterLength];
  // An empty context, which TLS 1.2 tells apart from no context at all.
  static const unsigned char kEmptyContext[1] = {0};
  if (SSL_export_keying_material(aSsl, material, sizeof material, kExporterLabel,
                                 sizeof kExporterLabel - 1, kEmptyContext, 0, 1) != 1) {
    ERR_clear_error();
    return NS_ERROR_NOT_AVAILABLE;
  }
  aData.assign(reinterpret_cast<const char*>(material), sizeof material);
  return NS_OK;
}

// The verify data of a Finished message; a resumed TLS 1.2 handshake has
// the server's first.
nsresult UniqueBinding(SSL* aSsl, std::string& aData) {
  const bool tls13 = SSL_version(aSsl) >= TLS1_3_VERSION;
  if (!tls13 && SSL_get_extms_support(aSsl) != 1) return NS_ERROR_NOT_AVAILABLE;
  unsigned char finished[EVP_MAX_MD_SIZE];
  const size_t length = !tls13 && SSL_session_reused(aSsl)
                            ? SSL_get_peer_finished(aSsl, finished, sizeof finished)
                            : SSL_get_finished(aSsl, finished, sizeof finished);
  if (length == 0 || length > sizeof finished) return NS_ERROR_NOT_AVAILABLE;
  aData.assign(reinterpret_cast<const char*>(finished), length);
  return NS_OK;
}

nsresult EndPointBinding(X509* aCertificate, std::string& aData) {
  int digestNid = NID_undef;
  // Also finds the hash inside the parameters of an RSA-PSS signature.
  if (X509_get_signature_info(aCertificate, &digestNid, nullptr, nullptr, nullptr) != 1 ||
      digestNid == NID_undef) {
    ERR_clear_error();
    return NS_ERROR_NOT_AVAILABLE;
  }
  if (digestNid == NID_md5 || digestNid == NID_sha1) digestNid = NID_sha256;
  const EVP_MD* digest = EVP_get_digestbynid(digestNid);
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!digest || X509_digest(aCertificate, digest, hash, &length) != 1) {
    ERR_clear_error();
    return NS_ERROR_NOT_AVAILABLE;
  }
  aData.assign(reinterpret_cast<const char*>(hash), length);
  return NS_OK;
}

}  // namespace

nsresult NS_GetTlsChannelBinding(SSL* aSsl, const std::string& aType, std::string& aData) {
  if (!aSsl || !SSL_is_init_finished(aSsl)) return NS_ERROR_NOT_AVAILABLE;
  if (aType == kExporter) return ExporterBinding(aSsl, aData);
  if (aType == kUnique) return UniqueBinding(aSsl, aData);
  if (aType == kServerEndPoint) {
    std::unique_ptr<X509, decltype(&X509_free)> server(SSL_get1_peer_certificate(aSsl), X509_free);
    return server ? EndPointBinding(server.get(), aData) : NS_ERROR_NOT_AVAILABLE;
  }
  return NS_ERROR_NOT_AVAILABLE;
}
