#include "nsKeepAliveTimes.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include "nsISocketTransport.h"

nsresult NS_SetKeepAliveTimes(asio::ip::tcp::socket& aSocket, uint32_t aIdleSeconds,
                              uint32_t aProbeSeconds) {
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
  // The system takes 1 to 32767 seconds for both.
  const int idle = static_cast<int>(std::clamp<uint32_t>(aIdleSeconds, 1, 32767));
  const int probe = static_cast<int>(std::clamp<uint32_t>(aProbeSeconds, 1, 32767));
  const int probes = static_cast<int>(NS_SOCKET_KEEPALIVE_PROBES);
  const int handle = aSocket.native_handle();
  if (setsockopt(handle, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
      setsockopt(handle, IPPROTO_TCP, TCP_KEEPINTVL, &probe, sizeof probe) != 0 ||
      setsockopt(handle, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) {
    return NS_ERROR_FAILURE;
  }
#endif
  return NS_OK;
}
