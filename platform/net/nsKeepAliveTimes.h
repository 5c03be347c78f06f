// The times of TCP keep-alive on a connected socket, which each system sets
// its own way: the POSIX options here (nsKeepAliveTimes.cpp), Winsock's on
// Windows builds (platform/win32/nsKeepAliveTimesWin32.cpp).
#pragma once

#include <asio/ip/tcp.hpp>

#include "nsError.h"

// On `aSocket`, whose keep-alive is on: the first probe after
// `aIdleSeconds` with nothing received, then one every `aProbeSeconds`, and
// NS_SOCKET_KEEPALIVE_PROBES of them unanswered end the connection; each
// clamped to what the system takes. NS_ERROR_FAILURE when the system
// refuses them.
nsresult NS_SetKeepAliveTimes(asio::ip::tcp::socket& aSocket, uint32_t aIdleSeconds,
                              uint32_t aProbeSeconds);
