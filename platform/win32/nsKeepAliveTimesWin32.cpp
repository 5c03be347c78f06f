// net's nsKeepAliveTimes.h on Winsock: the idle time and the interval by
// SIO_KEEPALIVE_VALS, which every Windows takes; the number of probes by
// TCP_KEEPCNT where the system has it (Windows 10 1703 on), and Windows'
// own count (10) before.
#include <winsock2.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>

#include "nsISocketTransport.h"
#include "nsKeepAliveTimes.h"

#ifndef TCP_KEEPCNT
#define TCP_KEEPCNT 16
#endif

nsresult NS_SetKeepAliveTimes(asio::ip::tcp::socket& aSocket, uint32_t aIdleSeconds,
                              uint32_t aProbeSeconds) {
  // In milliseconds; the same range of seconds as elsewhere.
  tcp_keepalive times{};
  times.onoff = 1;
  times.keepalivetime = std::clamp<uint32_t>(aIdleSeconds, 1, 32767) * 1000;
  times.keepaliveinterval = std::clamp<uint32_t>(aProbeSeconds, 1, 32767) * 1000;
  const SOCKET handle = aSocket.native_handle();
  DWORD returned = 0;
  if (WSAIoctl(handle, SIO_KEEPALIVE_VALS, &times, sizeof times, nullptr, 0, &returned, nullptr,
               nullptr) != 0) {
    return NS_ERROR_FAILURE;
  }
  const DWORD probes = NS_SOCKET_KEEPALIVE_PROBES;
  setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes),
             sizeof probes);
  return NS_OK;
}
