#include "nsTlsSession.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "nsTlsChannelBinding.h"
#include "nsTlsContext.h"

namespace {

// What the owner is told about a verification error. Only these three
// classes can be accepted by the owner; anything else (a bad signature, a
// certificate not meant for servers) is refused outright.
nsresult ProblemOf(int aVerifyError) {
  switch (aVerifyError) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return NS_ERROR_TLS_CERT_UNTRUSTED;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return NS_ERROR_TLS_CERT_EXPIRED;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return NS_ERROR_TLS_CERT_NAME_MISMATCH;
    default:
      return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
}

std::string ServerCertificateDER(X509_STORE_CTX* aStore) {
  X509* leaf = X509_STORE_CTX_get0_cert(aStore);
  const int length = leaf ? i2d_X509(leaf, nullptr) : 0;
  if (length <= 0) return {};
  std::string der(static_cast<size_t>(length), '\0');
  auto* cursor = reinterpret_cast<unsigned char*>(der.data());
  i2d_X509(leaf, &cursor);
  return der;
}

constexpr size_t kChunk = 16384;

}  // namespace

nsTlsSession::nsTlsSession(CertProblemHandler aHandler) : mHandler(std::move(aHandler)) {}

nsTlsSession::~nsTlsSession() {
  // The session owns its buffers once they are attached.
  if (mSsl) {
    SSL_free(mSsl);
  } else {
    BIO_free(mNetworkIn);
    BIO_free(mNetworkOut);
  }
}

int nsTlsSession::SessionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

nsresult nsTlsSession::Init(const std::string& aServerName) {
  // Without a name there is nothing to check the certificate against.
  if (aServerName.empty() || mSsl) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  SSL_CTX* context = nullptr;
  nsresult rv = NS_NewTlsClientContext(&context);
  if (NS_FAILED(rv)) return rv;
  SSL* ssl = SSL_new(context);
  SSL_CTX_free(context);
  mNetworkIn = BIO_new(BIO_s_mem());
  mNetworkOut = BIO_new(BIO_s_mem());
  if (!ssl || !mNetworkIn || !mNetworkOut) {
    SSL_free(ssl);
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  // An empty buffer means "wait for more", not the end of the connection.
  BIO_set_mem_eof_return(mNetworkIn, -1);
  SSL_set_bio(ssl, mNetworkIn, mNetworkOut);
  mSsl = ssl;
  // The record buffers (some 34 KiB) go back whenever nothing is half read
  // or half written, which is most of an idle connection's life.
  SSL_set_mode(mSsl, SSL_MODE_RELEASE_BUFFERS);

  SSL_set_ex_data(mSsl, SessionIndex(), this);
  SSL_set_verify(mSsl, SSL_VERIFY_PEER, &nsTlsSession::VerifyCertificate);
  X509_VERIFY_PARAM* check = SSL_get0_param(mSsl);
  X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named = X509_VERIFY_PARAM_set1_ip_asc(check, aServerName.c_str()) == 1;
  if (!named) {
    ERR_clear_error();
    // Server name indication is for host names only, never for addresses.
    named = X509_VERIFY_PARAM_set1_host(check, aServerName.c_str(), aServerName.size()) == 1 &&
            SSL_set_tlsext_host_name(mSsl, aServerName.c_str()) == 1;
  }
  if (!named) {
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  SSL_set_connect_state(mSsl);
  return NS_OK;
}

int nsTlsSession::VerifyCertificate(int aPreverified, X509_STORE_CTX* aStore) {
  if (aPreverified) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(aStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* session = ssl ? static_cast<nsTlsSession*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr;
  if (!session) return 0;
  const nsresult problem = ProblemOf(X509_STORE_CTX_get_error(aStore));
  if (problem != NS_ERROR_TLS_HANDSHAKE_FAILED) {
    if (session->mAccepted.count(problem)) return 1;
    if (session->mHandler && session->mHandler(problem, ServerCertificateDER(aStore))) {
      session->mAccepted.insert(problem);
      return 1;
    }
  }
  session->mRefusal = problem;
  return 0;
}

void nsTlsSession::Receive(const char* aBytes, size_t aLength) {
  if (mNetworkIn && aLength > 0) BIO_write(mNetworkIn, aBytes, static_cast<int>(aLength));
}

nsresult nsTlsSession::Handshake() {
  if (!mSsl) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  // SSL_get_error reads the thread's error queue, which must hold nothing
  // older than this call.
  ERR_clear_error();
  const int result = SSL_do_handshake(mSsl);
  if (result == 1) return NS_OK;
  const int error = SSL_get_error(mSsl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    return NS_BASE_STREAM_WOULD_BLOCK;
  }
  ERR_clear_error();
  return NS_FAILED(mRefusal) ? mRefusal : NS_ERROR_TLS_HANDSHAKE_FAILED;
}

nsresult nsTlsSession::Read(std::string& aPlain, bool* aEnded) {
  *aEnded = false;
  if (!mSsl) return NS_ERROR_NET_RESET;
  char chunk[kChunk];
  for (;;) {
    ERR_clear_error();
    const int result = SSL_read(mSsl, chunk, sizeof chunk);
    if (result > 0) {
      aPlain.append(chunk, static_cast<size_t>(result));
      continue;
    }
    const int error = SSL_get_error(mSsl, result);
    if (error == SSL_ERROR_WANT_READ) return NS_OK;
    if (error == SSL_ERROR_ZERO_RETURN) {
      *aEnded = true;
      return NS_OK;
    }
    ERR_clear_error();
    return NS_ERROR_NET_RESET;
  }
}

nsresult nsTlsSession::Write(const char* aBytes, size_t aLength) {
  if (!mSsl) return NS_ERROR_NET_RESET;
  while (aLength > 0) {
    const int length = static_cast<int>(std::min(aLength, kChunk));
    ERR_clear_error();
    // The output buffer grows as needed, so a write is never partial.
    if (SSL_write(mSsl, aBytes, length) != length) {
      ERR_clear_error();
      return NS_ERROR_NET_RESET;
    }
    aBytes += length;
    aLength -= static_cast<size_t>(length);
  }
  return NS_OK;
}

void nsTlsSession::Shutdown() {
  if (!mSsl) return;
  ERR_clear_error();
  SSL_shutdown(mSsl);
  ERR_clear_error();
}

void nsTlsSession::TakeOutput(std::string& aWire) {
  if (!mNetworkOut) return;
  char chunk[kChunk];
  int read = 0;
  while ((read = BIO_read(mNetworkOut, chunk, sizeof chunk)) > 0) {
    aWire.append(chunk, static_cast<size_t>(read));
  }
}

nsresult nsTlsSession::GetProtocolVersion(uint16_t* aVersion) const {
  if (!mSsl || !SSL_is_init_finished(mSsl)) return NS_ERROR_NOT_AVAILABLE;
  *aVersion = static_cast<uint16_t>(SSL_version(mSsl));
  return NS_OK;
}

nsresult nsTlsSession::GetChannelBinding(const std::string& aType, std::string& aData) const {
  return NS_GetTlsChannelBinding(mSsl, aType, aData);
}
