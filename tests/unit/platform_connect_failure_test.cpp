// What a transport stops with when its connection could not be made: only
// the server's refusal (and what the system cannot tell apart from it) is
// a refusal; the failures on this side keep their own names.
#include <gtest/gtest.h>

#include <asio/error.hpp>
#include <cerrno>

#include "nsConnectFailure.h"

namespace {

struct FailureCase {
  int error;
  nsresult expected;
};

class ConnectFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailureTest, NamesWhatHappened) {
  const asio::error_code error(GetParam().error, asio::error::get_system_category());
  EXPECT_EQ(GetParam().expected, NS_ConnectFailure(error)) << error.message();
}

INSTANTIATE_TEST_SUITE_P(Errors, ConnectFailureTest,
                         ::testing::Values(FailureCase{ECONNREFUSED, NS_ERROR_CONNECTION_REFUSED},
                                           FailureCase{ECONNRESET, NS_ERROR_CONNECTION_REFUSED},
                                           FailureCase{ETIMEDOUT, NS_ERROR_NET_TIMEOUT},
                                           FailureCase{EMFILE, NS_ERROR_NO_DESCRIPTORS},
                                           FailureCase{ENFILE, NS_ERROR_NO_DESCRIPTORS},
                                           FailureCase{ENOBUFS, NS_ERROR_OUT_OF_MEMORY},
                                           FailureCase{EADDRNOTAVAIL, NS_ERROR_NO_LOCAL_ADDRESS},
                                           FailureCase{ENETUNREACH, NS_ERROR_NET_UNREACHABLE},
                                           FailureCase{EHOSTUNREACH, NS_ERROR_NET_UNREACHABLE}));

TEST(ConnectFailure, ErrorsOfOtherKindsAreRefusals) {
  EXPECT_EQ(NS_ERROR_CONNECTION_REFUSED, NS_ConnectFailure(asio::error::host_not_found));
  EXPECT_EQ(NS_ERROR_CONNECTION_REFUSED, NS_ConnectFailure(asio::error::eof));
}

}  // namespace
