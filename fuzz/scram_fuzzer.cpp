// The SCRAM mechanism reading the server's messages: the server-first
// message, then, when the mechanism answered it, the server-final message
// as a challenge, and the success's additional data. The first byte picks
// the hash and the channel binding; the rest holds the three messages
// separated by zero bytes. A refused message is a correct outcome; only
// crashes, sanitizer reports, leaks and a failure's words that are not one
// line of valid UTF-8 are findings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzInput.h"
#include "ReadableCheck.h"
#include "sasl/imSaslScram.h"

namespace {

constexpr char kClientNonce[] = "fyko+d2lbbFgONRv9qkxdawL";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzInput input(aData, aSize);
  const uint8_t settings = input.TakeByte();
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
  if (NS_SUCCEEDED(scram.GetInitialResponse(response)) &&
      NS_SUCCEEDED(scram.RespondToChallenge(nsCString(input.TakeUntilZero()), response)) &&
      NS_SUCCEEDED(scram.RespondToChallenge(nsCString(input.TakeUntilZero()), response))) {
    scram.VerifySuccess(nsCString(input.Rest()));
  }
  if (!IsReadableLine(scram.FailureDetail())) std::abort();
  return 0;
}
