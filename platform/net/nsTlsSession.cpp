#include "nsTlsSession.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <set>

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

// The session's side of the network, one BIO for both directions: what has
// come and not been read yet, and what is to go out, each in a string.
// Unlike a memory BIO's buffer, a string gives its memory back once it has
// been read to its end, so that an idle connection keeps no room for the
// bytes it is not receiving or sending.
struct Wire {
  std::string received;
  size_t offset = 0;  // where the session reads `received` on
  std::string toSend;
};

Wire& WireOf(BIO* aBio) { return *static_cast<Wire*>(BIO_get_data(aBio)); }

int WireWrite(BIO* aBio, const char* aBytes, size_t aLength, size_t* aWritten) {
  WireOf(aBio).toSend.append(aBytes, aLength);
  *aWritten = aLength;
  return 1;
}

int WireRead(BIO* aBio, char* aBytes, size_t aLength, size_t* aRead) {
  Wire& wire = WireOf(aBio);
  BIO_clear_retry_flags(aBio);
  const size_t count = std::min(aLength, wire.received.size() - wire.offset);
  if (count == 0) {
    // Nothing yet: the session waits for more, as with an empty memory BIO.
    BIO_set_retry_read(aBio);
    *aRead = 0;
    return 0;
  }
  std::memcpy(aBytes, wire.received.data() + wire.offset, count);
  wire.offset += count;
  if (wire.offset == wire.received.size()) {
    std::string().swap(wire.received);
    wire.offset = 0;
  }
  *aRead = count;
  return 1;
}

long WireControl(BIO* aBio, int aCommand, long, void*) {
  const Wire& wire = WireOf(aBio);
  switch (aCommand) {
    case BIO_CTRL_PENDING:
      return static_cast<long>(wire.received.size() - wire.offset);
    case BIO_CTRL_WPENDING:
      return static_cast<long>(wire.toSend.size());
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

int WireCreate(BIO* aBio) {
  BIO_set_init(aBio, 1);
  return 1;
}

// Null without memory.
BIO* NewWire(Wire& aWire) {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "wire");
    if (made &&
        (BIO_meth_set_write_ex(made, WireWrite) != 1 || BIO_meth_set_read_ex(made, WireRead) != 1 ||
         BIO_meth_set_ctrl(made, WireControl) != 1 || BIO_meth_set_create(made, WireCreate) != 1)) {
      BIO_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio) BIO_set_data(bio, &aWire);
  return bio;
}

}  // namespace

struct nsTlsSession::State {
  explicit State(CertProblemHandler aHandler) : handler(std::move(aHandler)) {}
  ~State() {
    // The session owns its BIO once it is attached.
    if (ssl) {
      SSL_free(ssl);
    } else {
      BIO_free(network);
    }
  }

  static int VerifyCertificate(int aPreverified, X509_STORE_CTX* aStore);
  static int SessionIndex();

  CertProblemHandler handler;
  SSL* ssl = nullptr;
  Wire wire;
  BIO* network = nullptr;
  // Problems the handler has already accepted in this handshake.
  std::set<nsresult> accepted;
  // Why verification refused the certificate, once it has.
  nsresult refusal = NS_OK;
};

nsTlsSession::nsTlsSession(CertProblemHandler aHandler)
    : mState(std::make_unique<State>(std::move(aHandler))) {}

nsTlsSession::~nsTlsSession() = default;

int nsTlsSession::State::SessionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

nsresult nsTlsSession::Init(const std::string& aServerName, const std::string& aAlpn) {
  // Without a name there is nothing to check the certificate against.
  if (aServerName.empty() || mState->ssl) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  SSL_CTX* context = nullptr;
  nsresult rv = NS_NewTlsClientContext(&context);
  if (NS_FAILED(rv)) return rv;
  SSL* ssl = SSL_new(context);
  SSL_CTX_free(context);
  mState->network = NewWire(mState->wire);
  if (!ssl || !mState->network) {
    SSL_free(ssl);
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  // Read and written through the same BIO, whose one reference the session
  // takes.
  SSL_set_bio(ssl, mState->network, mState->network);
  mState->ssl = ssl;
  // The record buffers (some 34 KiB) go back whenever nothing is half read
  // or half written, which is most of an idle connection's life.
  SSL_set_mode(mState->ssl, SSL_MODE_RELEASE_BUFFERS);

  SSL_set_ex_data(mState->ssl, State::SessionIndex(), mState.get());
  SSL_set_verify(mState->ssl, SSL_VERIFY_PEER, &State::VerifyCertificate);
  X509_VERIFY_PARAM* check = SSL_get0_param(mState->ssl);
  X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  bool named = X509_VERIFY_PARAM_set1_ip_asc(check, aServerName.c_str()) == 1;
  if (!named) {
    ERR_clear_error();
    // Server name indication is for host names only, never for addresses.
    named = X509_VERIFY_PARAM_set1_host(check, aServerName.c_str(), aServerName.size()) == 1 &&
            SSL_set_tlsext_host_name(mState->ssl, aServerName.c_str()) == 1;
  }
  if (!named) {
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  // SSL_set_alpn_protos gives 0 on success.
  if (!aAlpn.empty() &&
      SSL_set_alpn_protos(mState->ssl, reinterpret_cast<const unsigned char*>(aAlpn.data()),
                          static_cast<unsigned int>(aAlpn.size())) != 0) {
    ERR_clear_error();
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  SSL_set_connect_state(mState->ssl);
  return NS_OK;
}

int nsTlsSession::State::VerifyCertificate(int aPreverified, X509_STORE_CTX* aStore) {
  if (aPreverified) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(aStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* session = ssl ? static_cast<State*>(SSL_get_ex_data(ssl, SessionIndex())) : nullptr;
  if (!session) return 0;
  const nsresult problem = ProblemOf(X509_STORE_CTX_get_error(aStore));
  if (problem != NS_ERROR_TLS_HANDSHAKE_FAILED) {
    if (session->accepted.count(problem)) return 1;
    if (session->handler && session->handler(problem, ServerCertificateDER(aStore))) {
      session->accepted.insert(problem);
      return 1;
    }
  }
  session->refusal = problem;
  return 0;
}

void nsTlsSession::Receive(const char* aBytes, size_t aLength) {
  if (mState->network) mState->wire.received.append(aBytes, aLength);
}

nsresult nsTlsSession::Handshake() {
  if (!mState->ssl) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  // SSL_get_error reads the thread's error queue, which must hold nothing
  // older than this call.
  ERR_clear_error();
  const int result = SSL_do_handshake(mState->ssl);
  if (result == 1) return NS_OK;
  const int error = SSL_get_error(mState->ssl, result);
  if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
    return NS_BASE_STREAM_WOULD_BLOCK;
  }
  ERR_clear_error();
  return NS_FAILED(mState->refusal) ? mState->refusal : NS_ERROR_TLS_HANDSHAKE_FAILED;
}

nsresult nsTlsSession::Read(std::string& aPlain, bool* aEnded) {
  *aEnded = false;
  if (!mState->ssl) return NS_ERROR_NET_RESET;
  char chunk[kChunk];
  for (;;) {
    ERR_clear_error();
    const int result = SSL_read(mState->ssl, chunk, sizeof chunk);
    if (result > 0) {
      aPlain.append(chunk, static_cast<size_t>(result));
      continue;
    }
    const int error = SSL_get_error(mState->ssl, result);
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
  if (!mState->ssl) return NS_ERROR_NET_RESET;
  while (aLength > 0) {
    const int length = static_cast<int>(std::min(aLength, kChunk));
    ERR_clear_error();
    // The output buffer grows as needed, so a write is never partial.
    if (SSL_write(mState->ssl, aBytes, length) != length) {
      ERR_clear_error();
      return NS_ERROR_NET_RESET;
    }
    aBytes += length;
    aLength -= static_cast<size_t>(length);
  }
  return NS_OK;
}

void nsTlsSession::Shutdown() {
  if (!mState->ssl) return;
  ERR_clear_error();
  SSL_shutdown(mState->ssl);
  ERR_clear_error();
}

void nsTlsSession::TakeOutput(std::string& aWire) {
  std::string& bytes = mState->wire.toSend;
  if (aWire.empty()) {
    aWire.swap(bytes);
  } else {
    aWire.append(bytes);
  }
  std::string().swap(bytes);
}

nsresult nsTlsSession::GetProtocolVersion(uint16_t* aVersion) const {
  if (!mState->ssl || !SSL_is_init_finished(mState->ssl)) return NS_ERROR_NOT_AVAILABLE;
  *aVersion = static_cast<uint16_t>(SSL_version(mState->ssl));
  return NS_OK;
}

nsresult nsTlsSession::GetChannelBinding(const std::string& aType, std::string& aData) const {
  return NS_GetTlsChannelBinding(mState->ssl, aType, aData);
}
