#include "sasl/imSaslBase64.h"

#include <nspr/plbase64.h>
#include <nspr/prmem.h>

namespace {
bool InAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}
}  // namespace

bool imSaslEncodeBase64(const nsACString& aBytes, nsACString& aText) {
  if (aBytes.size() > (UINT32_MAX / 4) * 3 - 2) return false;
  char* encoded = PL_Base64Encode(aBytes.data(), static_cast<PRUint32>(aBytes.size()), nullptr);
  if (!encoded) return false;
  aText.assign(encoded);
  PR_Free(encoded);
  return true;
}

bool imSaslDecodeBase64(const nsACString& aText, nsACString& aBytes) {
  // A lone "=" is how a peer writes empty data.
  if (aText == "=") {
    aBytes.clear();
    return true;
  }
  size_t length = aText.size();
  if (length % 4 == 0) {
    // Up to two padding characters close a complete quantum.
    for (int i = 0; i < 2 && length > 0 && aText[length - 1] == '='; ++i) --length;
  }
  if (length % 4 == 1) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!InAlphabet(aText[i])) return false;
  }
  if (length == 0) {
    aBytes.clear();
    return true;
  }
  char* decoded = PL_Base64Decode(aText.data(), static_cast<PRUint32>(length), nullptr);
  if (!decoded) return false;
  aBytes.assign(decoded, length / 4 * 3 + (length % 4 == 0 ? 0 : length % 4 - 1));
  PR_Free(decoded);
  return true;
}
