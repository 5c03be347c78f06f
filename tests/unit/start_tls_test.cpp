// STARTTLS: the request, the switch to TLS on "proceed" with the stream
// restarted over it, and every way the switch can fail, which always ends
// the connection.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ElementFactory.h"
#include "NegotiationFixture.h"
#include "nsComponentManager.h"

namespace {

using namespace wire;

constexpr char16_t kTlsNamespace[] = u"urn:ietf:params:xml:ns:xmpp-tls";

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
  nsIParser* oldParser = h.socket->parser.get();
  bool parserReplacedFirst = false;
  std::string writtenBeforeTls = "unset";
  Control()->onCall = [&](const std::string& aCall) {
    if (aCall != "StartTLS") return;
    parserReplacedFirst = h.socket->parser && h.socket->parser.get() != oldParser;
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
  EXPECT_EQ(u"s2", h.socket->streamId);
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

// There is no falling back to the unencrypted stream: the socket
// disconnects and the owner hears IM_ERROR_TLS_FAILED, whatever the
// underlying cause.
TEST_P(StartTlsRefusal, DisconnectsWithTlsFailed) {
  const RefusalCase& row = GetParam();
  const nsCOMPtr<FakeSecurityControl> control = Control();
  std::unique_ptr<nsComponentOverride> override = row.prepare ? row.prepare(h) : nullptr;

  EXPECT_EQ(IM_ERROR_TLS_FAILED, h.Deliver(row.reply));

  const std::vector<std::string>& events = h.observer->events;
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.front().starts_with("received 3 ")) << events.front();
  EXPECT_EQ(SelfDisconnectEvents(IM_ERROR_TLS_FAILED),
            std::vector<std::string>(events.begin() + 1, events.end()));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  EXPECT_EQ(row.startTlsCalled ? 1u : 0u, control->startTlsCalls);
  EXPECT_FALSE(h.socket->tlsStarted);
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

TEST_F(StartTlsTest, HeaderWriteFailureAfterTlsIsReturned) {
  Control()->onCall = [&](const std::string&) {
    h.Transport()->output->failure = NS_ERROR_NET_RESET;
  };
  nsCOMPtr<nsIDOMElement> proceed = NewElement(Document(), kTlsNamespace, u"proceed");

  EXPECT_EQ(NS_ERROR_NET_RESET, h.socket->HandleTlsReply(proceed));
  // TLS is on; the failure reaches the owner through the input pipeline,
  // not through a disconnect of the handler's own.
  EXPECT_TRUE(h.socket->tlsStarted);
  EXPECT_TRUE(h.observer->Matching("state ").empty());
}

TEST_F(StartTlsTest, RequestAsksTheListenerFirst) {
  nsCOMPtr<nsIDOMElement> feature = NewElement(Document(), kTlsNamespace, u"starttls");

  h.listener->useTLS = PR_FALSE;
  EXPECT_EQ(NS_OK, h.socket->RequestStartTls(feature));
  EXPECT_EQ("", h.TakeWritten());

  h.listener->failures["GetUseTLS"] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.socket->RequestStartTls(feature));
  EXPECT_EQ("", h.TakeWritten());
  EXPECT_TRUE(h.observer->events.empty());

  // The owner hears of the step before the request goes out.
  h.listener->failures.clear();
  h.listener->useTLS = PR_TRUE;
  EXPECT_EQ(NS_OK, h.socket->RequestStartTls(feature));
  EXPECT_EQ(kStartTls, h.TakeWritten());
  EXPECT_EQ(std::vector<std::string>({"state 5", "sent 3 starttls internal"}), h.observer->events);
}

}  // namespace
