// The socket's whole input path over the fake network: UTF-8 decoding, the
// parser, the element builder and the negotiation, with the server's bytes
// cut into arbitrary chunks. A rejection of bad input is a correct outcome;
// only crashes, sanitizer reports, leaks and hangs are findings.
//
// Input: one byte of listener settings, one byte whose high bit sets the
// parser up as on an Expat without reparse deferral, whose next bit has the
// parser let go of Expat wherever a piece leaves it between stanzas (so
// that the next piece goes to a new one, primed with the stream's root),
// whose next bit has the host refuse passwords as they are over the plain
// fake streams, and whose other bits seed the chunk lengths, then what the
// server sends.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "CleartextPasswords.h"
#include "IdleParsers.h"
#include "SocketDriver.h"
#include "nsExpatDeferral.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzInput input(aData, aSize);
  const uint8_t settings = input.TakeByte();
  const uint8_t second = input.TakeByte();
  const uint32_t seed = second & 0x1F;
  std::optional<nsExpatWithoutDeferral> without;
  if (second & 0x80) without.emplace();
  std::optional<IdleParsersAtOnce> idle;
  if (second & 0x40) idle.emplace();
  // Through a proxy the reply reader would take the bytes first: that is
  // the proxy reply fuzzer's part.
  SocketDriver driver(settings);
  // After the driver, whose fake network allows them.
  std::optional<ScopedCleartextPasswords> refused;
  if (second & 0x20) refused.emplace(false);
  if (driver.Connect()) driver.DeliverAll(input, seed);
  return 0;
}
