// PR_snprintf and PR_sscanf on the C library, PL_Base64Encode and
// PL_Base64Decode on crypt32, for Windows builds.
#include <windows.h>

#include <wincrypt.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nspr/plbase64.h"
#include "nspr/prprf.h"

PRUint32 PR_snprintf(char* aOut, PRUint32 aLength, const char* aFormat, ...) {
  if (!aOut || aLength == 0) return 0;
  va_list arguments;
  va_start(arguments, aFormat);
  const int written = std::vsnprintf(aOut, aLength, aFormat, arguments);
  va_end(arguments);
  if (written >= 0 && static_cast<PRUint32>(written) < aLength) {
    return static_cast<PRUint32>(written);
  }
  // A text cut short has the length that fitted, terminated; so does one
  // from a C library that reports the cut as an error rather than the
  // length the whole would have had.
  aOut[aLength - 1] = '\0';
  return static_cast<PRUint32>(std::strlen(aOut));
}

PRInt32 PR_sscanf(const char* aText, const char* aFormat, ...) {
  va_list arguments;
  va_start(arguments, aFormat);
  const int stored = std::vsscanf(aText, aFormat, arguments);
  va_end(arguments);
  return stored;
}

char* PL_Base64Encode(const char* aSource, PRUint32 aLength, char* aDest) {
  if (!aSource) return nullptr;
  if (aLength == 0) aLength = static_cast<PRUint32>(std::strlen(aSource));
  const PRUint32 encodedLength = (aLength + 2) / 3 * 4;
  char* out = aDest ? aDest : static_cast<char*>(std::malloc(encodedLength + 1));
  if (!out) return nullptr;
  out[0] = '\0';
  if (aLength == 0) return out;
  // crypt32 writes the terminating zero too, so it is given room for one,
  // and the result is copied where the caller has room for none.
  std::string encoded(encodedLength + 1, '\0');
  DWORD length = encodedLength + 1;
  if (!CryptBinaryToStringA(reinterpret_cast<const BYTE*>(aSource), aLength,
                            CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, encoded.data(), &length) ||
      length != encodedLength) {
    if (!aDest) std::free(out);
    return nullptr;
  }
  std::memcpy(out, encoded.data(), encodedLength);
  if (!aDest) out[encodedLength] = '\0';
  return out;
}

char* PL_Base64Decode(const char* aSource, PRUint32 aLength, char* aDest) {
  if (!aSource) return nullptr;
  if (aLength == 0) aLength = static_cast<PRUint32>(std::strlen(aSource));
  // Padding is left out as NSPR allows: crypt32 is given it back.
  std::string text(aSource, aLength);
  while (!text.empty() && text.back() == '=') text.pop_back();
  if (text.size() % 4 == 1) return nullptr;
  // NSPR refuses every character outside the alphabet, where crypt32 would
  // pass over white space.
  for (const char c : text) {
    const bool inAlphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!inAlphabet) return nullptr;
  }
  const size_t decodedLength = text.size() / 4 * 3 + (text.size() % 4 ? text.size() % 4 - 1 : 0);
  text.append((4 - text.size() % 4) % 4, '=');
  char* out = aDest ? aDest : static_cast<char*>(std::malloc(decodedLength + 1));
  if (!out) return nullptr;
  DWORD length = static_cast<DWORD>(decodedLength);
  if (decodedLength > 0 &&
      (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                             reinterpret_cast<BYTE*>(out), &length, nullptr, nullptr) ||
       length != decodedLength)) {
    if (!aDest) std::free(out);
    return nullptr;
  }
  if (!aDest) out[decodedLength] = '\0';
  return out;
}
