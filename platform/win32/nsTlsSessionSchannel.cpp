// TLS sessions on Schannel for Windows builds, over memory buffers like the
// OpenSSL backend. Schannel is told to leave the certificate alone
// (manual validation); nsTlsCertificateCheck.cpp checks it once the
// handshake is done, before the transport lets a byte of the owner's out.
#define SECURITY_WIN32
#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <schannel.h>
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nsTlsCertificateCheck.h"
#include "nsTlsSession.h"

namespace {

constexpr char kServerEndPoint[] = "tls-server-end-point";
// The content type of a TLS record that carries an alert (below TLS 1.3,
// where it is still visible).
constexpr unsigned char kAlertRecord = 21;
constexpr ULONG kContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                                ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

// TLS 1.2 at least, as on the OpenSSL backend; a Windows that cannot offer
// TLS 1.3 through these credentials gets TLS 1.2 alone.
bool AcquireCredentials(CredHandle* aCredentials) {
  for (const DWORD protocols : {static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT),
                                static_cast<DWORD>(SP_PROT_TLS1_2_CLIENT)}) {
    SCHANNEL_CRED credentials{};
    credentials.dwVersion = SCHANNEL_CRED_VERSION;
    credentials.grbitEnabledProtocols = protocols;
    credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    TimeStamp expiry;
    if (AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                  nullptr, &credentials, nullptr, nullptr, aCredentials,
                                  &expiry) == SEC_E_OK) {
      return true;
    }
  }
  return false;
}

// The hash of a certificate's signature that tls-server-end-point uses
// (RFC 5929): SHA-256 in place of MD5 and SHA-1. Null for a signature whose
// hash is not named by its algorithm alone (RSA-PSS).
const wchar_t* EndPointHash(const char* aSignatureOid) {
  struct Known {
    const char* oid;
    const wchar_t* hash;
  };
  static const Known kKnown[] = {
      {szOID_RSA_MD5RSA, BCRYPT_SHA256_ALGORITHM},
      {szOID_RSA_SHA1RSA, BCRYPT_SHA256_ALGORITHM},
      {szOID_RSA_SHA256RSA, BCRYPT_SHA256_ALGORITHM},
      {szOID_RSA_SHA384RSA, BCRYPT_SHA384_ALGORITHM},
      {szOID_RSA_SHA512RSA, BCRYPT_SHA512_ALGORITHM},
      {szOID_ECDSA_SHA1, BCRYPT_SHA256_ALGORITHM},
      {szOID_ECDSA_SHA256, BCRYPT_SHA256_ALGORITHM},
      {szOID_ECDSA_SHA384, BCRYPT_SHA384_ALGORITHM},
      {szOID_ECDSA_SHA512, BCRYPT_SHA512_ALGORITHM},
  };
  for (const Known& known : kKnown) {
    if (aSignatureOid && std::strcmp(aSignatureOid, known.oid) == 0) return known.hash;
  }
  return nullptr;
}

// Schannel's form of an ALPN offer: SEC_APPLICATION_PROTOCOLS holding one
// SEC_APPLICATION_PROTOCOL_LIST, whose list is `aWire` (each name after its
// length byte).
std::string ProtocolsBuffer(const std::string& aWire) {
  const size_t listOffset = offsetof(SEC_APPLICATION_PROTOCOLS, ProtocolLists);
  const size_t namesOffset = listOffset + offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtocolList);
  std::string buffer(namesOffset + aWire.size(), '\0');
  const unsigned long listsSize = static_cast<unsigned long>(buffer.size() - listOffset);
  const SEC_APPLICATION_PROTOCOL_NEGOTIATION_EXT kind = SecApplicationProtocolNegotiationExt_ALPN;
  const unsigned short namesSize = static_cast<unsigned short>(aWire.size());
  std::memcpy(buffer.data() + offsetof(SEC_APPLICATION_PROTOCOLS, ProtocolListsSize), &listsSize,
              sizeof listsSize);
  std::memcpy(buffer.data() + listOffset + offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtoNegoExt),
              &kind, sizeof kind);
  std::memcpy(
      buffer.data() + listOffset + offsetof(SEC_APPLICATION_PROTOCOL_LIST, ProtocolListSize),
      &namesSize, sizeof namesSize);
  std::memcpy(buffer.data() + namesOffset, aWire.data(), aWire.size());
  return buffer;
}

bool HasPlainBytes(const SecBuffer (&aBuffers)[4]) {
  for (const SecBuffer& buffer : aBuffers) {
    if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer && buffer.cbBuffer > 0) return true;
  }
  return false;
}

bool Digest(const wchar_t* aAlgorithm, const BYTE* aData, DWORD aLength, std::string& aHash) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, aAlgorithm, nullptr, 0))) {
    return false;
  }
  DWORD length = 0;
  DWORD written = 0;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCRYPT_SUCCESS(BCryptGetProperty(algorithm, BCRYPT_HASH_LENGTH,
                                               reinterpret_cast<PUCHAR>(&length), sizeof length,
                                               &written, 0)) &&
              BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  if (done) {
    aHash.assign(length, '\0');
    done =
        BCRYPT_SUCCESS(BCryptHashData(hash, const_cast<PUCHAR>(aData), aLength, 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(aHash.data()), length, 0));
  }
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done;
}

}  // namespace

struct nsTlsSession::State {
  explicit State(CertProblemHandler aHandler) : handler(std::move(aHandler)) {}
  ~State() {
    if (haveContext) DeleteSecurityContext(&context);
    if (haveCredentials) FreeCredentialsHandle(&credentials);
    if (anchors) CertCloseStore(anchors, 0);
  }

  // One call of InitializeSecurityContext with what has arrived (none for
  // the first and for the closing one); its token goes out.
  SECURITY_STATUS Step(bool aWithInput);
  nsresult CheckCertificate();
  // Queues the alert that tells the server why its certificate was refused,
  // as the OpenSSL backend sends one; a Schannel that cannot make it sends
  // nothing.
  void Refuse(nsresult aProblem);

  CertProblemHandler handler;
  std::string serverName;
  // SEC_APPLICATION_PROTOCOLS with one ALPN list, or empty.
  std::string alpn;
  CredHandle credentials{};
  bool haveCredentials = false;
  CtxtHandle context{};
  bool haveContext = false;
  HCERTSTORE anchors = nullptr;
  SecPkgContext_StreamSizes sizes{};

  // Received and not yet taken by Schannel; produced and not yet sent.
  std::string incoming;
  std::string outgoing;
  bool established = false;
  // The server asked for a new handshake (or, with TLS 1.3, sent one of its
  // post-handshake messages, which Windows reports the same way); records
  // wait until InitializeSecurityContext has taken it.
  bool renegotiating = false;
  // The server asked for a client certificate: the handshake goes on
  // without one.
  bool withoutCertificate = false;
  nsresult failure = NS_OK;
};

SECURITY_STATUS nsTlsSession::State::Step(bool aWithInput) {
  SecBuffer input[2] = {
      {static_cast<unsigned long>(incoming.size()), SECBUFFER_TOKEN, incoming.data()},
      {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc inputDescription{SECBUFFER_VERSION, 2, input};
  // The first call offers the ALPN protocols, if any.
  SecBuffer protocols{static_cast<unsigned long>(alpn.size()), SECBUFFER_APPLICATION_PROTOCOLS,
                      alpn.data()};
  SecBufferDesc protocolsDescription{SECBUFFER_VERSION, 1, &protocols};
  SecBufferDesc* inputs = aWithInput ? &inputDescription : nullptr;
  if (!haveContext && !alpn.empty()) inputs = &protocolsDescription;
  SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outputDescription{SECBUFFER_VERSION, 1, output};
  ULONG attributes = 0;
  const ULONG flags = kContextFlags | (withoutCertificate ? ISC_REQ_USE_SUPPLIED_CREDS : 0);
  const SECURITY_STATUS status = InitializeSecurityContextA(
      &credentials, haveContext ? &context : nullptr, serverName.data(), flags, 0, 0, inputs, 0,
      &context, &outputDescription, &attributes, nullptr);
  if (!haveContext && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) haveContext = true;
  if (output[0].pvBuffer) {
    outgoing.append(static_cast<const char*>(output[0].pvBuffer), output[0].cbBuffer);
    FreeContextBuffer(output[0].pvBuffer);
  }
  // Nothing was taken when Schannel asks for more bytes or for a client
  // certificate.
  if (aWithInput && status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_INCOMPLETE_CREDENTIALS) {
    // What Schannel did not take belongs to the next message or record.
    if (input[1].BufferType == SECBUFFER_EXTRA && input[1].cbBuffer <= incoming.size()) {
      incoming.erase(0, incoming.size() - input[1].cbBuffer);
    } else {
      incoming.clear();
    }
  }
  return status;
}

nsresult nsTlsSession::State::CheckCertificate() {
  PCCERT_CONTEXT server = nullptr;
  if (QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) != SEC_E_OK ||
      !server) {
    return NS_ERROR_TLS_HANDSHAKE_FAILED;
  }
  std::vector<nsresult> problems;
  nsresult rv = NS_CheckServerCertificate(server, anchors, serverName, problems);
  const std::string der(reinterpret_cast<const char*>(server->pbCertEncoded),
                        server->cbCertEncoded);
  CertFreeCertificateContext(server);
  if (NS_FAILED(rv)) return rv;
  for (const nsresult problem : problems) {
    if (!handler || !handler(problem, der)) return problem;
  }
  return NS_OK;
}

void nsTlsSession::State::Refuse(nsresult aProblem) {
  SCHANNEL_ALERT_TOKEN alert{SCHANNEL_ALERT, TLS1_ALERT_FATAL, TLS1_ALERT_BAD_CERTIFICATE};
  if (aProblem == NS_ERROR_TLS_CERT_UNTRUSTED) alert.dwAlertNumber = TLS1_ALERT_UNKNOWN_CA;
  if (aProblem == NS_ERROR_TLS_CERT_EXPIRED) alert.dwAlertNumber = TLS1_ALERT_CERTIFICATE_EXPIRED;
  SecBuffer token{sizeof alert, SECBUFFER_TOKEN, &alert};
  SecBufferDesc description{SECBUFFER_VERSION, 1, &token};
  if (ApplyControlToken(&context, &description) == SEC_E_OK) Step(false);
}

nsTlsSession::nsTlsSession(CertProblemHandler aHandler)
    : mState(std::make_unique<State>(std::move(aHandler))) {}

nsTlsSession::~nsTlsSession() = default;

nsresult nsTlsSession::Init(const std::string& aServerName, const std::string& aAlpn) {
  // Without a name there is nothing to check the certificate against.
  if (aServerName.empty() || mState->haveCredentials) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  if (aAlpn.size() > UINT16_MAX) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  if (!aAlpn.empty()) mState->alpn = ProtocolsBuffer(aAlpn);
  nsresult rv = NS_OpenTrustAnchors(&mState->anchors);
  if (NS_FAILED(rv)) return rv;
  if (!AcquireCredentials(&mState->credentials)) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  mState->haveCredentials = true;
  mState->serverName = aServerName;
  return NS_OK;
}

void nsTlsSession::Receive(const char* aBytes, size_t aLength) {
  if (mState->haveCredentials) mState->incoming.append(aBytes, aLength);
}

nsresult nsTlsSession::Handshake() {
  State& state = *mState;
  if (!state.haveCredentials) return NS_ERROR_TLS_HANDSHAKE_FAILED;
  if (NS_FAILED(state.failure)) return state.failure;
  if (state.established) return NS_OK;
  for (;;) {
    const bool first = !state.haveContext;
    if (!first && state.incoming.empty()) return NS_BASE_STREAM_WOULD_BLOCK;
    const SECURITY_STATUS status = state.Step(!first);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return NS_BASE_STREAM_WOULD_BLOCK;
    if (status == SEC_I_INCOMPLETE_CREDENTIALS && !state.withoutCertificate) {
      state.withoutCertificate = true;
      continue;
    }
    if (status == SEC_I_CONTINUE_NEEDED) {
      if (state.incoming.empty()) return NS_BASE_STREAM_WOULD_BLOCK;
      continue;
    }
    if (status != SEC_E_OK || QueryContextAttributesA(&state.context, SECPKG_ATTR_STREAM_SIZES,
                                                      &state.sizes) != SEC_E_OK) {
      state.failure = NS_ERROR_TLS_HANDSHAKE_FAILED;
      return state.failure;
    }
    state.failure = state.CheckCertificate();
    if (NS_FAILED(state.failure)) {
      state.Refuse(state.failure);
      return state.failure;
    }
    state.established = true;
    return NS_OK;
  }
}

nsresult nsTlsSession::Read(std::string& aPlain, bool* aEnded) {
  *aEnded = false;
  State& state = *mState;
  if (!state.established) return NS_ERROR_NET_RESET;
  for (;;) {
    if (state.renegotiating) {
      // What followed the record goes to InitializeSecurityContext, even
      // nothing: a TLS 1.3 ticket needs no more.
      const SECURITY_STATUS status = state.Step(true);
      if (status == SEC_E_INCOMPLETE_MESSAGE || status == SEC_I_CONTINUE_NEEDED) return NS_OK;
      if (status != SEC_E_OK) return NS_ERROR_NET_RESET;
      state.renegotiating = false;
      continue;
    }
    if (state.incoming.empty()) return NS_OK;
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(state.incoming.size()), SECBUFFER_DATA, state.incoming.data()},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    const bool alert = static_cast<unsigned char>(state.incoming[0]) == kAlertRecord;
    SECURITY_STATUS status = DecryptMessage(&state.context, &description, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) return NS_OK;
    // Windows reports the server's close_notify as the context's end; Wine
    // as an alert record that decrypts to nothing.
    if (status == SEC_E_OK && alert && !HasPlainBytes(buffers)) status = SEC_I_CONTEXT_EXPIRED;
    if (status == SEC_I_CONTEXT_EXPIRED) {
      state.incoming.clear();
      *aEnded = true;
      return NS_OK;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return NS_ERROR_NET_RESET;
    std::string rest;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA && buffer.pvBuffer) {
        aPlain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      } else if (buffer.BufferType == SECBUFFER_EXTRA && buffer.pvBuffer) {
        rest.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      }
    }
    // The records are decrypted in place, so what follows them is copied
    // out first.
    state.incoming = std::move(rest);
    if (status == SEC_I_RENEGOTIATE) state.renegotiating = true;
  }
}

nsresult nsTlsSession::Write(const char* aBytes, size_t aLength) {
  State& state = *mState;
  if (!state.established || state.sizes.cbMaximumMessage == 0) return NS_ERROR_NET_RESET;
  while (aLength > 0) {
    const size_t length = std::min<size_t>(aLength, state.sizes.cbMaximumMessage);
    std::string record(state.sizes.cbHeader + length + state.sizes.cbTrailer, '\0');
    std::memcpy(record.data() + state.sizes.cbHeader, aBytes, length);
    SecBuffer buffers[4] = {
        {state.sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<unsigned long>(length), SECBUFFER_DATA, record.data() + state.sizes.cbHeader},
        {state.sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
         record.data() + state.sizes.cbHeader + length},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc description{SECBUFFER_VERSION, 4, buffers};
    if (EncryptMessage(&state.context, 0, &description, 0) != SEC_E_OK) return NS_ERROR_NET_RESET;
    state.outgoing.append(record.data(),
                          buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
    aBytes += length;
    aLength -= length;
  }
  return NS_OK;
}

void nsTlsSession::Shutdown() {
  State& state = *mState;
  if (!state.established) return;
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
  SecBufferDesc description{SECBUFFER_VERSION, 1, &token};
  if (ApplyControlToken(&state.context, &description) != SEC_E_OK) return;
  // The closing call produces the close_notify alert.
  state.Step(false);
}

void nsTlsSession::TakeOutput(std::string& aWire) {
  aWire += mState->outgoing;
  mState->outgoing.clear();
}

nsresult nsTlsSession::GetProtocolVersion(uint16_t* aVersion) const {
  if (!mState->established) return NS_ERROR_NOT_AVAILABLE;
  SecPkgContext_ConnectionInfo info{};
  if (QueryContextAttributesA(&mState->context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK) {
    return NS_ERROR_NOT_AVAILABLE;
  }
  if (info.dwProtocol & SP_PROT_TLS1_3_CLIENT) {
    *aVersion = 0x0304;
  } else if (info.dwProtocol & SP_PROT_TLS1_2_CLIENT) {
    *aVersion = 0x0303;
  } else {
    return NS_ERROR_NOT_AVAILABLE;
  }
  return NS_OK;
}

// Only tls-server-end-point: Schannel gives the exporter's keying material
// and the Finished message on no Windows this backend can count on.
nsresult nsTlsSession::GetChannelBinding(const std::string& aType, std::string& aData) const {
  if (!mState->established || aType != kServerEndPoint) return NS_ERROR_NOT_AVAILABLE;
  PCCERT_CONTEXT server = nullptr;
  if (QueryContextAttributesA(&mState->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) !=
          SEC_E_OK ||
      !server) {
    return NS_ERROR_NOT_AVAILABLE;
  }
  const wchar_t* hash = EndPointHash(server->pCertInfo->SignatureAlgorithm.pszObjId);
  const bool done = hash && Digest(hash, server->pbCertEncoded, server->cbCertEncoded, aData);
  CertFreeCertificateContext(server);
  return done ? NS_OK : NS_ERROR_NOT_AVAILABLE;
}
