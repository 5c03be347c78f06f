// The DIGEST-MD5 mechanism reading the server's challenges: the first one,
// then, when the mechanism answered it, the final one, and the success's
// additional data. The input holds the three separated by zero bytes. A
// refused challenge is a correct outcome; only crashes, sanitizer reports
// and leaks are findings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "FuzzInput.h"
#include "sasl/imSaslDigestMd5.h"

namespace {

nsresult FixedNonce(uint8_t* aBuffer, uint32_t aLength) {
  for (uint32_t i = 0; i < aLength; ++i) aBuffer[i] = static_cast<uint8_t>(i + 1);
  return NS_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzInput input(aData, aSize);
  imSaslDigestMd5 digest("example.com", u"alice", u"secret");
  digest.SetNonceSource(FixedNonce);
  nsCString response;
  if (NS_FAILED(digest.GetInitialResponse(response))) return 0;
  if (NS_FAILED(digest.RespondToChallenge(nsCString(input.TakeUntilZero()), response))) return 0;
  if (NS_FAILED(digest.RespondToChallenge(nsCString(input.TakeUntilZero()), response))) return 0;
  digest.VerifySuccess(nsCString(input.Rest()));
  return 0;
}
