#include "sasl/imSaslScram.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "imIXmppSocket.h"
#include "nsComponentManager.h"
#include "nsHmac.h"
#include "sasl/imSaslBase64.h"
#include "sasl/imSaslPrep.h"
#include "text/imReadableText.h"

namespace {

constexpr uint32_t kClientNonceBytes = 18;  // 24 characters of Base64
constexpr char kClientKey[] = "Client Key";
constexpr char kServerKey[] = "Server Key";
// Longer server texts are cut: they are for a person to read.
constexpr size_t kMaxServerTextUnits = 200;

nsresult RandomNonce(nsACString& aNonce) {
  uint8_t noise[kClientNonceBytes];
  nsresult rv = NS_GetRandomBytes(noise, sizeof noise);
  if (NS_FAILED(rv)) return rv;
  return imSaslEncodeBase64(nsCString(reinterpret_cast<const char*>(noise), sizeof noise), aNonce)
             ? NS_OK
             : NS_ERROR_FAILURE;
}

// A SCRAM nonce: printable ASCII other than ",".
bool IsPrintable(std::string_view aText) {
  return std::all_of(aText.begin(), aText.end(),
                     [](char c) { return c >= 0x21 && c <= 0x7E && c != ','; });
}

// The user name as a saslname: "=" and "," would end the attribute.
nsCString EscapeName(std::string_view aName) {
  nsCString escaped;
  for (char c : aName) {
    if (c == '=') {
      escaped += "=3D";
    } else if (c == ',') {
      escaped += "=2C";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

struct Attribute {
  char name;
  std::string_view value;
};

// "a=value,b=value,..."; false when a piece is not a letter, "=" and a value.
bool SplitAttributes(std::string_view aMessage, std::vector<Attribute>& aAttributes) {
  size_t at = 0;
  while (at <= aMessage.size()) {
    const size_t comma = std::min(aMessage.find(',', at), aMessage.size());
    const std::string_view piece = aMessage.substr(at, comma - at);
    const bool letter = piece.size() >= 2 && ((piece[0] >= 'a' && piece[0] <= 'z') ||
                                              (piece[0] >= 'A' && piece[0] <= 'Z'));
    if (!letter || piece[1] != '=') return false;
    aAttributes.push_back({piece[0], piece.substr(2)});
    at = comma + 1;
  }
  return true;
}

// The server's own words for refusing the login, fit to show.
nsCString RefusalDetail(std::string_view aText) {
  return "SCRAM: the server refused the login: " + imReadableUTF8(aText, kMaxServerTextUnits);
}

// "i=": a decimal number without leading zeros.
bool ReadIterations(std::string_view aText, uint64_t& aValue) {
  constexpr size_t kMaxDigits = 10;
  if (aText.empty() || aText.size() > kMaxDigits || aText[0] == '0') return false;
  aValue = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return false;
    aValue = aValue * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

void Wipe(nsCString& aSecret) {
  std::fill(aSecret.begin(), aSecret.end(), '\0');
  aSecret.clear();
}

}  // namespace

imSaslScram::imSaslScram(uint32_t aAlgorithm, const nsAString& aUsername,
                         const nsAString& aPassword, imSaslChannelBinding aBinding)
    : mAlgorithm(aAlgorithm),
      mUsername(NS_ConvertUTF16toUTF8(aUsername)),
      mPassword(NS_ConvertUTF16toUTF8(aPassword)),
      mBinding(std::move(aBinding)),
      mNonceSource(RandomNonce) {}

imSaslScram::~imSaslScram() { Wipe(mPassword); }

nsresult imSaslScram::Fail(const nsACString& aDetail) {
  mState = State::kFailed;
  mFailureDetail = aDetail;
  Wipe(mPassword);
  return IM_ERROR_AUTH_FAILED;
}

nsresult imSaslScram::Hash(const nsACString& aData, nsACString& aDigest) {
  nsresult rv = mHash->Init(mAlgorithm);
  if (NS_SUCCEEDED(rv)) {
    rv = mHash->Update(reinterpret_cast<const uint8_t*>(aData.data()),
                       static_cast<uint32_t>(aData.size()));
  }
  if (NS_SUCCEEDED(rv)) rv = mHash->Finish(PR_FALSE, aDigest);
  return rv;
}

nsresult imSaslScram::GetInitialResponse(nsACString& aResponse) {
  if (mState != State::kStart) return Fail("SCRAM: the exchange has already begun");
  nsresult rv = NS_OK;
  mHash = do_CreateInstance<nsICryptoHash>(NS_CRYPTO_HASH_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = mHash->Init(mAlgorithm);
  if (NS_FAILED(rv)) return rv;

  nsCString username;
  if (!imSaslPrep(mUsername, username) || username.empty()) {
    return Fail("SCRAM: the user name is empty or holds characters that SASLprep refuses");
  }
  nsCString password;
  if (!imSaslPrep(mPassword, password)) {
    return Fail("SCRAM: the password holds characters that SASLprep refuses");
  }
  Wipe(mPassword);
  mPassword = std::move(password);

  rv = mNonceSource(mClientNonce);
  if (NS_FAILED(rv)) return rv;
  if (mClientNonce.empty() || !IsPrintable(mClientNonce)) {
    return Fail("SCRAM: the client nonce is not printable");
  }

  switch (mBinding.use) {
    case imSaslChannelBinding::Use::kNone:
      mGs2Header = "n,,";
      break;
    case imSaslChannelBinding::Use::kServerOffersNone:
      mGs2Header = "y,,";
      break;
    case imSaslChannelBinding::Use::kBound:
      mGs2Header = "p=" + mBinding.type + ",,";
      break;
  }
  mClientFirstBare = "n=" + EscapeName(username) + ",r=" + mClientNonce;
  aResponse = mGs2Header + mClientFirstBare;
  mState = State::kSentFirst;
  return NS_OK;
}

nsresult imSaslScram::RespondToChallenge(const nsACString& aChallenge, nsACString& aResponse) {
  switch (mState) {
    case State::kSentFirst:
      return AnswerServerFirst(aChallenge, aResponse);
    case State::kSentFinal: {
      nsresult rv = CheckServerFinal(aChallenge);
      if (NS_SUCCEEDED(rv)) aResponse.clear();
      return rv;
    }
    case State::kStart:
    case State::kVerified:
    case State::kFailed:
      break;
  }
  return Fail("SCRAM: the server sent a challenge where none belongs");
}

nsresult imSaslScram::VerifySuccess(const nsACString& aAdditionalData) {
  if (mState == State::kVerified) return NS_OK;
  if (mState == State::kSentFinal && !aAdditionalData.empty()) {
    return CheckServerFinal(aAdditionalData);
  }
  return Fail("SCRAM: the server reported success without proving that it knows the password");
}

nsresult imSaslScram::AnswerServerFirst(const nsACString& aMessage, nsACString& aResponse) {
  std::vector<Attribute> attributes;
  if (!SplitAttributes(aMessage, attributes)) {
    return Fail("SCRAM: the server's first message is malformed");
  }
  if (attributes[0].name == 'e') {
    return Fail(RefusalDetail(attributes[0].value));
  }
  if (attributes[0].name == 'm') {
    return Fail("SCRAM: the server requires an extension that this client does not know");
  }
  if (attributes.size() < 3 || attributes[0].name != 'r' || attributes[1].name != 's' ||
      attributes[2].name != 'i') {
    return Fail("SCRAM: the server's first message lacks the nonce, salt or iteration count");
  }
  const std::string_view nonce = attributes[0].value;
  if (nonce.size() <= mClientNonce.size() || !nonce.starts_with(mClientNonce) ||
      !IsPrintable(nonce)) {
    return Fail("SCRAM: the server's nonce does not extend the client's");
  }
  nsCString salt;
  if (!imSaslDecodeBase64(nsCString(attributes[1].value), salt)) {
    return Fail("SCRAM: the server's salt is not valid Base64");
  }
  if (salt.empty()) return Fail("SCRAM: the server's salt is empty");
  uint64_t iterations = 0;
  if (!ReadIterations(attributes[2].value, iterations)) {
    return Fail("SCRAM: the server's iteration count is not a number");
  }
  if (iterations < kMinIterations || iterations > kMaxIterations) {
    return Fail("SCRAM: the server's iteration count " + std::to_string(iterations) +
                " is outside " + std::to_string(kMinIterations) + " to " +
                std::to_string(kMaxIterations));
  }

  nsCString binding = mGs2Header;
  if (mBinding.use == imSaslChannelBinding::Use::kBound) binding += mBinding.data;
  nsCString encodedBinding;
  if (!imSaslEncodeBase64(binding, encodedBinding)) return NS_ERROR_FAILURE;
  const nsCString withoutProof = "c=" + encodedBinding + ",r=" + nsCString(nonce);
  const nsCString authMessage = mClientFirstBare + "," + aMessage + "," + withoutProof;

  nsCString saltedPassword;
  nsCString clientKey;
  nsCString storedKey;
  nsCString clientSignature;
  nsCString serverKey;
  nsresult rv = NS_DerivePbkdf2(mAlgorithm, mPassword, salt, static_cast<uint32_t>(iterations),
                                saltedPassword);
  if (NS_SUCCEEDED(rv)) rv = NS_ComputeHmac(mAlgorithm, saltedPassword, kClientKey, clientKey);
  if (NS_SUCCEEDED(rv)) rv = Hash(clientKey, storedKey);
  if (NS_SUCCEEDED(rv)) rv = NS_ComputeHmac(mAlgorithm, storedKey, authMessage, clientSignature);
  if (NS_SUCCEEDED(rv)) rv = NS_ComputeHmac(mAlgorithm, saltedPassword, kServerKey, serverKey);
  if (NS_SUCCEEDED(rv)) rv = NS_ComputeHmac(mAlgorithm, serverKey, authMessage, mServerSignature);
  Wipe(mPassword);
  Wipe(saltedPassword);
  if (NS_FAILED(rv) || clientSignature.size() != clientKey.size()) {
    Wipe(clientKey);
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }

  nsCString proof = clientKey;
  for (size_t i = 0; i < proof.size(); ++i) proof[i] ^= clientSignature[i];
  Wipe(clientKey);
  nsCString encodedProof;
  if (!imSaslEncodeBase64(proof, encodedProof)) return NS_ERROR_FAILURE;
  aResponse = withoutProof + ",p=" + encodedProof;
  mState = State::kSentFinal;
  return NS_OK;
}

nsresult imSaslScram::CheckServerFinal(const nsACString& aMessage) {
  std::vector<Attribute> attributes;
  if (!SplitAttributes(aMessage, attributes)) {
    return Fail("SCRAM: the server's final message is malformed");
  }
  if (attributes[0].name == 'e') {
    return Fail(RefusalDetail(attributes[0].value));
  }
  nsCString signature;
  if (attributes[0].name != 'v' || !imSaslDecodeBase64(nsCString(attributes[0].value), signature)) {
    return Fail("SCRAM: the server's final message carries no signature");
  }
  // Every byte is compared, so that the time taken tells nothing.
  unsigned char difference = signature.size() == mServerSignature.size() ? 0 : 1;
  for (size_t i = 0; i < std::min(signature.size(), mServerSignature.size()); ++i) {
    difference |= static_cast<unsigned char>(signature[i] ^ mServerSignature[i]);
  }
  if (difference != 0) {
    return Fail(
        "SCRAM: the server's signature is wrong: it does not know the password, or someone is "
        "in between");
  }
  mState = State::kVerified;
  return NS_OK;
}
