// STARTTLS: the request, the switch to TLS on "proceed" with the stream
// restarted over it, and every way the switch can fail, which always ends
// the connection.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "NegotiationFixture.h"
#include "nsComponentManager.h"

namespace {

using namespace wire;

// A connection made for TLS (the transport has its TLS control) that has
// sent its STARTTLS request.
class StartTlsTest : public NegotiationTest {
 protected:
  void SetUp() override {
    h.listener->useTLS = PR_TRUE;
    NegotiationTest::SetUp();
    Feed(ServerHeader() + Features(kStartTlsFeature));
    ASSERT_EQ(kStartTls, h.TakeWritten());
    ASSERT_TRUE(Control());
    h.observer->Take();
  }
  FakeSecurityControl* Control() { return h.Transport()->security.get(); }
};

TEST_F(StartTlsTest, ProceedStartsTlsThenRestartsTheStream) {
  nsIParser* oldParser = h.socket->Parser();
  bool parserReplacedFirst = false;
  std::string writtenBeforeTls = "unset";
  Control()->onCall = [&](const std::string& aCall) {
    if (aCall != "StartTLS") return;
    parserReplacedFirst = h.socket->Parser() && h.socket->Parser() != oldParser;
    writtenBeforeTls = h.Transport()->output->written;
  };

  Feed(kProceed);

  EXPECT_EQ(1u, Control()->startTlsCalls);
  EXPECT_TRUE(parserReplacedFirst);
  // The new header is the first thing that goes through TLS.
  EXPECT_EQ("", writtenBeforeTls);
  EXPECT_EQ(kRestartHeader, h.TakeWritten());
  PRBool started = PR_FALSE;
  EXPECT_EQ(NS_OK, h.socket->GetTlsStarted(&started));
  EXPECT_TRUE(started);
  EXPECT_EQ(std::vector<std::string>({"received 3 proceed", "sent 1 stream:stream internal"}),
            h.observer->Take());

  // The fresh parser reads the new stream: a new root, new features.
  Feed(ServerHeader("s2") + Features(Mechanisms({"PLAIN"})));
  EXPECT_EQ(kAuthPlain, h.TakeWritten());
}

struct RefusalCase {
  const char* name;
  std::string reply;
  // Breaks what the switch needs; may hand back a component override that
  // must last for the test.
  std::function<std::unique_ptr<nsComponentOverride>(SocketHarness&)> prepare;
  bool startTlsCalled;
};

void PrintTo(const RefusalCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

nsresult FailToCreate(nsISupports*, const nsIID&, void** aResult) {
  *aResult = nullptr;
  return NS_ERROR_OUT_OF_MEMORY;
}

class StartTlsRefusal : public StartTlsTest, public ::testing::WithParamInterface<RefusalCase> {};

// There is no falling back to the unencrypted stream: the owner hears
// IM_ERROR_TLS_FAILED, whatever the underlying cause, and the socket
// disconnects.
TEST_P(StartTlsRefusal, DisconnectsWithTlsFailed) {
  const RefusalCase& row = GetParam();
  const nsCOMPtr<FakeSecurityControl> control = Control();
  std::unique_ptr<nsComponentOverride> override = row.prepare ? row.prepare(h) : nullptr;

  EXPECT_EQ(IM_ERROR_TLS_FAILED, h.Deliver(row.reply));

  const std::vector<std::string>& events = h.observer->events;
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.front().starts_with("received 3 ")) << events.front();
  EXPECT_EQ(FailureEvents(IM_ERROR_TLS_FAILED),
            std::vector<std::string>(events.begin() + 1, events.end()));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  EXPECT_EQ(row.startTlsCalled ? 1u : 0u, control->startTlsCalls);
  PRBool started = PR_TRUE;
  h.socket->GetTlsStarted(&started);
  EXPECT_FALSE(started);
}

INSTANTIATE_TEST_SUITE_P(
    , StartTlsRefusal,
    ::testing::Values(
        RefusalCase{
            "ServerFailure", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", {}, false},
        RefusalCase{
            "OtherTlsElement", "<proceeding xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", {}, false},
        RefusalCase{"NoSecurityInfo", kProceed,
                    [](SocketHarness& aH) {
                      aH.Transport()->securityInfoFailure = NS_ERROR_FAILURE;
                      return nullptr;
                    },
                    false},
        RefusalCase{"NoTlsControl", kProceed,
                    [](SocketHarness& aH) {
                      aH.Transport()->security = nullptr;
                      return nullptr;
                    },
                    false},
        RefusalCase{"ParserCannotBeCreated", kProceed,
                    [](SocketHarness&) {
                      return std::make_unique<nsComponentOverride>(NS_PARSER_CID, &FailToCreate);
                    },
                    false},
        RefusalCase{"StartTlsFails", kProceed,
                    [](SocketHarness& aH) {
                      aH.Transport()->security->startTlsFailure = NS_ERROR_NET_RESET;
                      return nullptr;
                    },
                    true}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(StartTlsTest, HeaderWriteFailureAfterTlsEndsTheConnection) {
  Control()->onCall = [&](const std::string&) {
    h.Transport()->output->failure = NS_ERROR_NET_RESET;
  };

  EXPECT_EQ(NS_ERROR_NET_RESET, h.Deliver(kProceed));
  // TLS is on; the write's failure reaches the owner like any other.
  PRBool started = PR_FALSE;
  h.socket->GetTlsStarted(&started);
  EXPECT_TRUE(started);
  EXPECT_EQ(FailureEvents(NS_ERROR_NET_RESET),
            std::vector<std::string>(h.observer->events.begin() + 2, h.observer->events.end()));
}

// Whatever came in the clear after "proceed" is not read as the encrypted
// stream: here someone in between answers for the server, in the same
// read, with a stream that offers PLAIN.
TEST_F(StartTlsTest, WhatFollowsTheConsentInTheClearIsDropped) {
  const std::string injected = ServerHeader("evil") + Features(Mechanisms({"PLAIN"}));
  Feed(kProceed + std::string(600, ' ') + injected);
  EXPECT_EQ(kRestartHeader, h.TakeWritten());

  // The server's own stream, over TLS, is read as usual.
  Feed(ServerHeader("s2") + Features(Mechanisms({"DIGEST-MD5"})));
  EXPECT_EQ(kAuthDigestMd5, h.TakeWritten());
}

}  // namespace
