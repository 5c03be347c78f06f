// The SCRAM mechanism reading the server's messages: the server-first
// message, then, when the mechanism answered it, the server-final message
// as a challenge, and the success's additional data. The first byte picks
// the hash and the channel binding; the rest holds the three messages
// separated by zero bytes. A refused message is a correct outcome; only
// crashes, sanitizer reports and leaks are findings.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sasl/imSaslScram.h"

namespace {

constexpr char kClientNonce[] = "fyko+d2lbbFgONRv9qkxdawL";

std::string_view TakeUntilZero(std::string_view& aRest) {
  const size_t zero = aRest.find('\0');
  const std::string_view part = aRest.substr(0, zero);
  aRest.remove_prefix(zero == std::string_view::npos ? aRest.size() : zero + 1);
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string_view rest(reinterpret_cast<const char*>(aData), aSize);
  const uint8_t settings = rest.empty() ? 0 : static_cast<uint8_t>(rest.front());
  if (!rest.empty()) rest.remove_prefix(1);
  constexpr uint32_t kAlgorithms[] = {nsICryptoHash::SHA1, nsICryptoHash::SHA256,
                                      nsICryptoHash::SHA512};
  imSaslChannelBinding binding;
  switch ((settings >> 2) % 3) {
    case 1:
      binding.use = imSaslChannelBinding::Use::kServerOffersNone;
      break;
    case 2:
      binding = {imSaslChannelBinding::Use::kBound, "tls-unique", "0123456789ab"};
      break;
  }
  imSaslScram scram(kAlgorithms[(settings & 3) % 3], u"user", u"pencil", binding);
  scram.SetNonceSource([](nsACString& aNonce) {
    aNonce = kClientNonce;
    return NS_OK;
  });
  nsCString response;
  if (NS_FAILED(scram.GetInitialResponse(response))) return 0;
  if (NS_FAILED(scram.RespondToChallenge(nsCString(TakeUntilZero(rest)), response))) return 0;
  if (NS_SUCCEEDED(scram.RespondToChallenge(nsCString(TakeUntilZero(rest)), response))) {
    scram.VerifySuccess(nsCString(rest));
  }
  return 0;
}
