// Session establishment: the request after the bind result when the server
// offered the session feature, and the reply that makes the stream ready.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ElementFactory.h"
#include "NegotiationFixture.h"

namespace {

using namespace wire;

// An authenticated stream whose features offered binding and the session.
class SessionTest : public NegotiationTest {
 protected:
  void SetUp() override {
    NegotiationTest::SetUp();
    Authenticate();
    Feed(Features(std::string(kBindFeature) + kSessionFeature));
    ASSERT_EQ(kBindDesk, h.TakeWritten());
    h.observer->Take();
  }
  void RequestSession() {
    Feed(BindResult("alice@example.com/desk"));
    ASSERT_EQ(kSessionRequest, h.TakeWritten());
    h.observer->Take();
  }
};

TEST_F(SessionTest, RequestFollowsTheBindResultAndTheReplyMakesItReady) {
  Feed(BindResult("alice@example.com/desk"));
  EXPECT_EQ(kSessionRequest, h.TakeWritten());
  EXPECT_EQ(
      std::vector<std::string>({"received 3 iq", "resource desk", "state 7", "sent 3 iq internal"}),
      h.observer->Take());

  Feed(Iq("session_1", "result"));
  EXPECT_EQ(std::vector<std::string>({"received 3 iq", "state 8", "ready"}), h.observer->Take());
  EXPECT_EQ("", h.TakeWritten());
}

struct ReplyCase {
  const char* name;
  std::string reply;
  nsresult result;
  bool ready;
};

void PrintTo(const ReplyCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class SessionReply : public SessionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(SessionReply, OnlyAResultMakesTheStreamReady) {
  const ReplyCase& row = GetParam();
  RequestSession();

  EXPECT_EQ(row.result, h.Deliver(row.reply));
  EXPECT_EQ(row.ready ? 1u : 0u, h.observer->Matching("ready").size());
  EXPECT_EQ(NS_FAILED(row.result) ? kStreamClose : "", h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(
    , SessionReply,
    ::testing::Values(ReplyCase{"Result", Iq("session_1", "result"), NS_OK, true},
                      ReplyCase{"Error",
                                Iq("session_1", "error",
                                   "<error type='wait'><internal-server-error "
                                   "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"),
                                IM_ERROR_SESSION_SETUP_FAILED, false},
                      ReplyCase{"TypeSet", Iq("session_1", "set"), NS_OK, false},
                      ReplyCase{"TypeGet", Iq("session_1", "get"), NS_OK, false},
                      ReplyCase{"NoType", "<iq id='session_1'/>", NS_OK, false}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(SessionTest, SecondResultIsUnexpected) {
  RequestSession();
  Feed(Iq("session_1", "result"));
  h.observer->Take();
  EXPECT_EQ(IM_ERROR_UNEXPECTED_ELEMENT, h.Deliver(Iq("session_1", "result")));
  EXPECT_TRUE(h.observer->Matching("ready").empty());
}

// A session feature offered before TLS and not offered again is still
// remembered when the bind result comes, two streams later.
TEST(SessionAcrossRestarts, FeatureFromTheFirstStreamIsUsed) {
  SocketHarness h;
  h.listener->useTLS = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ(NS_OK,
            h.Deliver(ServerHeader() + Features(std::string(kSessionFeature) + kStartTlsFeature)));
  ASSERT_EQ(NS_OK, h.Deliver(kProceed));
  ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("s2") + Features(Mechanisms({"PLAIN"}))));
  ASSERT_EQ(NS_OK, h.Deliver(Sasl("success")));
  ASSERT_EQ(NS_OK, h.Deliver(ServerHeader("s3") + Features(kBindFeature)));
  h.TakeWritten();

  ASSERT_EQ(NS_OK, h.Deliver(BindResult("alice@example.com/desk")));
  EXPECT_EQ(kSessionRequest, h.TakeWritten());
}

}  // namespace
