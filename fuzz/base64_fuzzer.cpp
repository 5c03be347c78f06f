// The strict Base64 decoder of the SASL payloads, and the encoder after it:
// whatever the decoder accepts must encode to text that decodes to the
// same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "sasl/imSaslBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const nsCString text(reinterpret_cast<const char*>(aData), aSize);
  nsCString bytes;
  if (!imSaslDecodeBase64(text, bytes)) return 0;
  nsCString again;
  nsCString back;
  if (!imSaslEncodeBase64(bytes, again) || !imSaslDecodeBase64(again, back) || back != bytes) {
    std::abort();
  }
  return 0;
}
