#include <gtest/gtest.h>

#include "SocketHarness.h"

TEST(SocketSmoke, HeaderGoesOutWhenTheTransportConnects) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ(
      "<?xml version=\"1.0\"?><stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
      "xmlns=\"jabber:client\" to=\"example.com\" version=\"1.0\">",
      h.TakeWritten());
}
