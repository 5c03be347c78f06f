// The HTTP proxy's reply as the socket reads it before the tunnel is up, and
// the hand-over to the XMPP stream within the same bytes, cut into arbitrary
// chunks. A refused reply is a correct outcome; only crashes, sanitizer
// reports, leaks and hangs are findings.
//
// Input: one byte of listener settings, one byte that seeds the chunk
// lengths, then what the proxy (and, after its reply, the server) sends.
#include <cstddef>
#include <cstdint>

#include "FakeNetwork.h"
#include "SocketDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzInput input(aData, aSize);
  const uint8_t settings = input.TakeByte();
  const uint32_t seed = input.TakeByte();
  SocketDriver driver(settings);
  driver.Listener().serverPort = 5222;
  driver.Listener().proxyInfo = new FakeProxyInfo("http", "proxy.example.net", 3128);
  if (driver.Connect()) driver.DeliverAll(input, seed);
  return 0;
}
