#include "sasl/imSaslDigestMd5.h"

#include <nspr/plbase64.h>
#include <nspr/prprf.h>

#include "imIXmppSocket.h"
#include "nsComponentManager.h"

namespace {
constexpr char kRealm[] = "realm";
constexpr char kNonce[] = "nonce";
constexpr char kRspauth[] = "rspauth";
constexpr char kDigestUriPrefix[] = "xmpp/";
constexpr char kAuthenticate[] = "AUTHENTICATE";
constexpr uint32_t kClientNonceBytes = 12;  // 16 characters of Base64
// A digest-challenge is always shorter than this; a longer one is not a
// challenge to answer.
constexpr size_t kMaxChallengeLength = 2048;

nsCString Hex(const uint8_t* aBytes, size_t aLength) {
  nsCString text;
  char digits[3];
  for (size_t i = 0; i < aLength; ++i) {
    PR_snprintf(digits, sizeof digits, "%02x", aBytes[i]);
    text += digits;
  }
  return text;
}
}  // namespace

imSaslDigestMd5::imSaslDigestMd5(const nsACString& aDomain, const nsAString& aUsername,
                                 const nsAString& aPassword)
    : mDomain(aDomain),
      mUsername(NS_ConvertUTF16toUTF8(aUsername)),
      mPassword(NS_ConvertUTF16toUTF8(aPassword)) {}

nsresult imSaslDigestMd5::GetInitialResponse(nsACString& aResponse) {
  aResponse.clear();
  return NS_OK;
}

nsresult imSaslDigestMd5::RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) {
  if (!mHash) {
    nsresult rv = NS_OK;
    mHash = do_CreateInstance<nsICryptoHash>(NS_CRYPTO_HASH_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = mHash->Init(nsICryptoHash::MD5);
    if (NS_FAILED(rv)) {
      mHash = nullptr;
      return rv;
    }
  }

  if (aChallenge.size() >= kMaxChallengeLength) return IM_ERROR_AUTH_FAILED;
  nsresult rv = ParseChallenge(aChallenge);
  if (NS_FAILED(rv)) return rv;

  if (!mRspauth.empty()) {
    // The final challenge: the server proves that it knows the password too.
    if (mNonceCount == 0 || ComputeResponse("") != mRspauth) return IM_ERROR_AUTH_FAILED;
    mServerVerified = true;
    aResponse.clear();
    return NS_OK;
  }

  uint8_t noise[kClientNonceBytes];
  rv = mNonceSource(noise, sizeof noise);
  if (NS_FAILED(rv)) return rv;
  char encoded[(kClientNonceBytes + 2) / 3 * 4 + 1] = {};
  PL_Base64Encode(reinterpret_cast<const char*>(noise), sizeof noise, encoded);
  mCnonce = encoded;
  ++mNonceCount;

  char nc[9];
  PR_snprintf(nc, sizeof nc, "%08x", mNonceCount);
  aResponse.clear();
  aResponse += "username=\"";
  aResponse += mUsername;
  aResponse += "\",realm=\"";
  aResponse += mRealm;
  aResponse += "\",nonce=\"";
  aResponse += mNonce;
  aResponse += "\",cnonce=\"";
  aResponse += mCnonce;
  aResponse += "\",nc=";
  aResponse += nc;
  aResponse += ",qop=auth,digest-uri=\"";
  aResponse += kDigestUriPrefix;
  aResponse += mDomain;
  aResponse += "\",response=";
  aResponse += ComputeResponse(kAuthenticate);
  aResponse += ",charset=utf-8";
  return NS_OK;
}

nsresult imSaslDigestMd5::VerifySuccess(const nsACString& aAdditionalData) {
  if (!mServerVerified && !aAdditionalData.empty()) {
    nsCString ignored;
    nsresult rv = RespondToChallenge(aAdditionalData, ignored);
    if (NS_FAILED(rv)) return rv;
  }
  return mServerVerified ? NS_OK : IM_ERROR_AUTH_FAILED;
}

// key=value or key="value", separated by single commas; strict: no white
// space is skipped and a quoted value has no escapes.
nsresult imSaslDigestMd5::ParseChallenge(const nsACString& aChallenge) {
  const std::string_view text(aChallenge);
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    if (equals == std::string_view::npos || equals + 1 == text.size()) {
      return IM_ERROR_AUTH_FAILED;
    }
    const std::string_view key = text.substr(at, equals - at);
    std::string_view value;
    if (text[equals + 1] == '"') {
      const size_t open = equals + 1;
      const size_t close = text.find('"', open + 1);
      if (close == std::string_view::npos || close == open + 1) return IM_ERROR_AUTH_FAILED;
      value = text.substr(open + 1, close - open - 1);
      at = close + 1;
    } else {
      const size_t comma = text.find(',', equals + 1);
      const size_t end = comma == std::string_view::npos ? text.size() : comma;
      value = text.substr(equals + 1, end - equals - 1);
      at = end;
    }
    if (key == kRealm) {
      mRealm = value;
    } else if (key == kNonce) {
      mNonce = value;
    } else if (key == kRspauth) {
      mRspauth = value;
    }
    // The separating comma.
    if (at < text.size()) ++at;
  }
  return NS_OK;
}

void imSaslDigestMd5::Md5(std::initializer_list<std::string_view> aPieces, uint8_t aDigest[16]) {
  mHash->Init(nsICryptoHash::MD5);
  for (std::string_view piece : aPieces) {
    mHash->Update(reinterpret_cast<const uint8_t*>(piece.data()),
                  static_cast<uint32_t>(piece.size()));
  }
  nsCString digest;
  mHash->Finish(PR_FALSE, digest);
  std::fill_n(aDigest, 16, 0);
  digest.copy(reinterpret_cast<char*>(aDigest), 16);
}

nsCString imSaslDigestMd5::ComputeResponse(const char* aMethod) {
  uint8_t secret[16];
  Md5({mUsername, ":", mRealm, ":", mPassword}, secret);
  uint8_t digest[16];
  Md5({std::string_view(reinterpret_cast<const char*>(secret), 16), ":", mNonce, ":", mCnonce},
      digest);
  const nsCString ha1 = Hex(digest, 16);
  Md5({aMethod, ":", kDigestUriPrefix, mDomain}, digest);
  const nsCString ha2 = Hex(digest, 16);
  char nc[9];
  PR_snprintf(nc, sizeof nc, "%08x", mNonceCount);
  Md5({ha1, ":", mNonce, ":", nc, ":", mCnonce, ":auth:", ha2}, digest);
  return Hex(digest, 16);
}
