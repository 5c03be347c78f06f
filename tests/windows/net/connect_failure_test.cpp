// What a transport stops with when its connection could not be made, by
// Winsock's codes: only the server's refusal (and what the system cannot
// tell apart from it) is a refusal; the failures on this side keep their
// own names.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <asio/error.hpp>

#include "nsConnectFailure.h"

namespace {

struct FailureCase {
  int error;
  nsresult expected;
};

class WinsockConnectFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(WinsockConnectFailureTest, NamesWhatHappened) {
  const asio::error_code error(GetParam().error, asio::error::get_system_category());
  EXPECT_EQ(GetParam().expected, NS_ConnectFailure(error)) << error.message();
}

INSTANTIATE_TEST_SUITE_P(Errors, WinsockConnectFailureTest,
                         ::testing::Values(FailureCase{WSAECONNREFUSED,
                                                       NS_ERROR_CONNECTION_REFUSED},
                                           FailureCase{WSAECONNRESET, NS_ERROR_CONNECTION_REFUSED},
                                           FailureCase{WSAETIMEDOUT, NS_ERROR_NET_TIMEOUT},
                                           FailureCase{WSAEMFILE, NS_ERROR_NO_DESCRIPTORS},
                                           FailureCase{WSAENOBUFS, NS_ERROR_OUT_OF_MEMORY},
                                           FailureCase{WSAEADDRNOTAVAIL, NS_ERROR_NO_LOCAL_ADDRESS},
                                           FailureCase{WSAENETUNREACH, NS_ERROR_NET_UNREACHABLE},
                                           FailureCase{WSAEHOSTUNREACH, NS_ERROR_NET_UNREACHABLE},
                                           FailureCase{WSAENETDOWN, NS_ERROR_NET_UNREACHABLE}));

TEST(WinsockConnectFailure, ErrorsOfOtherKindsAreRefusals) {
  EXPECT_EQ(NS_ERROR_CONNECTION_REFUSED, NS_ConnectFailure(asio::error::host_not_found));
  EXPECT_EQ(NS_ERROR_CONNECTION_REFUSED, NS_ConnectFailure(asio::error::eof));
}

}  // namespace
