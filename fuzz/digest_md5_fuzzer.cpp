// The DIGEST-MD5 mechanism reading the server's challenges: the first one,
// then, when the mechanism answered it, the final one, and the success's
// additional data. The input holds the three separated by zero bytes. A
// refused challenge is a correct outcome; only crashes, sanitizer reports
// and leaks are findings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "CountingNoise.h"
#include "FuzzInput.h"
#include "sasl/imSaslDigestMd5.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzInput input(aData, aSize);
  imSaslDigestMd5 digest("example.com", u"alice", u"secret");
  digest.SetNonceSource(CountingNoise);
  nsCString response;
  if (NS_FAILED(digest.GetInitialResponse(response))) return 0;
  if (NS_FAILED(digest.RespondToChallenge(nsCString(input.TakeUntilZero()), response))) return 0;
  if (NS_FAILED(digest.RespondToChallenge(nsCString(input.TakeUntilZero()), response))) return 0;
  digest.VerifySuccess(nsCString(input.Rest()));
  return 0;
}
