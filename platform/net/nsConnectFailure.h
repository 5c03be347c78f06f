// What a transport stops with when its connection could not be made: the
// server's refusal, or the time running out, or a failure on this side,
// which trying again elsewhere would not mend.
#pragma once

#include <asio/error_code.hpp>

#include "nsError.h"

// The failure for the error a connection attempt ended with:
// NS_ERROR_NET_TIMEOUT, NS_ERROR_NO_DESCRIPTORS, NS_ERROR_OUT_OF_MEMORY,
// NS_ERROR_NO_LOCAL_ADDRESS, NS_ERROR_NET_UNREACHABLE, or
// NS_ERROR_CONNECTION_REFUSED for anything else.
nsresult NS_ConnectFailure(const asio::error_code& aError);
