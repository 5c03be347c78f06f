// The keep-alive of a ready connection, on a clock the test moves: when the
// server has been quiet for the interval the socket pings it, anything
// from the server counts as its answer, and silence through the timeout
// ends the connection with NS_ERROR_NET_TIMEOUT. Before the session is
// ready, a server silent for the interval and the timeout together ends
// the connection the same way. An owner that does not ask for it sees
// nothing of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeClock.h"
#include "SocketHarness.h"

namespace {

constexpr char kFeatures[] = "<stream:features/>";
constexpr char kPing1[] = "<iq type=\"get\" id=\"ping_1\"><ping xmlns=\"urn:xmpp:ping\"/></iq>";
constexpr char kResult1[] = "<iq type='result' id='ping_1' from='example.com'/>";
constexpr char kError1[] =
    "<iq type='error' id='ping_1' from='example.com'><ping xmlns='urn:xmpp:ping'/>"
    "<error type='cancel'><service-unavailable "
    "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>";
constexpr char kMessage[] = "<message from='bob@example.com'><body>hi</body></message>";
constexpr const char* kTimeout = "error 0x804b000e";

constexpr uint64_t kSecond = 1000;
constexpr uint64_t kDay = 86400 * kSecond;

// Moves the clock on, then gives the socket the server's bytes, if any.
struct Step {
  uint64_t advance;
  const char* deliver = nullptr;
};

class KeepAliveTest : public ::testing::Test {
 protected:
  // Opts in (or not), connects and brings the session to ready without
  // authentication; from then on the observer's writes, errors and the
  // disconnect are kept with the time they happened at.
  void Ready(bool aOptIn, uint32_t aInterval, uint32_t aTimeout) {
    h.listener->answersOptions = aOptIn;
    h.listener->keepAliveInterval = aInterval;
    h.listener->keepAliveTimeout = aTimeout;
    h.listener->skipAuthentication = PR_TRUE;
    ASSERT_EQ(NS_OK, h.Connected());
    ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
    ASSERT_EQ(NS_OK, h.Deliver(kFeatures));
    ASSERT_EQ(1u, h.observer->Matching("ready").size());
    h.TakeWritten();
    h.observer->Take();
    h.observer->onEvent = [this](const std::string& aEvent) {
      if (aEvent.rfind("sent", 0) == 0 || aEvent.rfind("error", 0) == 0 || aEvent == "state 9") {
        timeline.push_back(std::to_string(clock.Now() / kSecond) + "s " + aEvent);
      }
    };
  }

  // Moves the clock by each step, delivering the step's text after it.
  void Play(const std::vector<Step>& aScript) {
    for (const Step& step : aScript) {
      clock.Advance(step.advance);
      if (step.deliver) {
        ASSERT_EQ(NS_OK, h.Deliver(step.deliver));
      }
    }
  }

  // Declared first, so that the socket lets go of its timer before the
  // clock goes.
  FakeClock clock;
  SocketHarness h;
  std::vector<std::string> timeline;
};

struct TimelineCase {
  const char* name;
  bool optIn;
  uint32_t interval;
  uint32_t timeout;
  std::vector<Step> script;
  // "<seconds>s <observer event>" for every write, error and disconnect.
  std::vector<std::string> expected;
  // Skips authentication, so that the features make the session ready
  // (the negotiation's rows).
  bool skipAuthentication = false;
};

void PrintTo(const TimelineCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class KeepAliveTimelineTest : public KeepAliveTest,
                              public ::testing::WithParamInterface<TimelineCase> {};

// What the socket does after a ping, ending in a timeout once the server
// falls silent for good.
const std::vector<std::string> kPingAnsweredAt61 = {
    "60s sent 3 iq internal", "121s sent 3 iq internal", "151s " + std::string(kTimeout),
    "151s sent 2 stream:stream internal", "151s state 9"};

const TimelineCase kTimelineCases[] = {
    {"AnsweredPing", true, 60, 30, {{61 * kSecond, kResult1}, {kDay}}, kPingAnsweredAt61},
    {"ErrorReplyCountsAsAnAnswer",
     true,
     60,
     30,
     {{61 * kSecond, kError1}, {kDay}},
     kPingAnsweredAt61},
    {"AnyStanzaCountsAsAnAnswer",
     true,
     60,
     30,
     {{61 * kSecond, kMessage}, {kDay}},
     kPingAnsweredAt61},
    {"SilenceTimesOut",
     true,
     60,
     30,
     {{60 * kSecond}, {29 * kSecond}, {kSecond - 1}, {1}},
     {"60s sent 3 iq internal", "90s " + std::string(kTimeout), "90s sent 2 stream:stream internal",
      "90s state 9"}},
    {"TrafficPostponesThePing",
     true,
     60,
     30,
     {{59 * kSecond, kMessage}, {59 * kSecond, kMessage}, {kDay}},
     {"178s sent 3 iq internal", "208s " + std::string(kTimeout),
      "208s sent 2 stream:stream internal", "208s state 9"}},
    {"NoTimeoutWaitsAnInterval",
     true,
     60,
     0,
     {{kDay}},
     {"60s sent 3 iq internal", "120s " + std::string(kTimeout),
      "120s sent 2 stream:stream internal", "120s state 9"}},
    {"NoOptIn", false, 60, 30, {{kDay}, {kDay}}, {}},
    {"ZeroInterval", true, 0, 30, {{kDay}, {kDay}}, {}},
};

TEST_P(KeepAliveTimelineTest, FollowsTheServersSignsOfLife) {
  const TimelineCase& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready(row.optIn, row.interval, row.timeout));
  ASSERT_NO_FATAL_FAILURE(Play(row.script));
  EXPECT_EQ(row.expected, timeline);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepAliveTimelineTest, ::testing::ValuesIn(kTimelineCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(KeepAliveTest, PingIsTheSocketsOwnAndItsAnswerReachesTheObserver) {
  ASSERT_NO_FATAL_FAILURE(Ready(true, 60, 30));
  clock.Advance(60 * kSecond);
  EXPECT_EQ(kPing1, h.TakeWritten());
  EXPECT_EQ(std::vector<std::string>{"sent 3 iq internal"}, h.observer->Matching("sent"));
  h.observer->Take();
  ASSERT_EQ(NS_OK, h.Deliver(kResult1));
  // The answer is shown like every element, and needs no answer itself.
  EXPECT_EQ(std::vector<std::string>{"received 3 iq"}, h.observer->Take());
  EXPECT_EQ("", h.TakeWritten());
  // Each ping has an id of its own.
  clock.Advance(60 * kSecond);
  EXPECT_NE(std::string::npos, h.TakeWritten().find("id=\"ping_2\""));
}

struct TcpCase {
  const char* name;
  bool optIn;
  uint32_t interval;
  uint32_t timeout;
  // What the transport was asked for: idle seconds and seconds between
  // probes (0, 0: nothing).
  uint32_t idle;
  uint32_t probe;
};

const TcpCase kTcpCases[] = {
    {"OptIn", true, 60, 30, 60, 10},
    {"ShortTimeout", true, 5, 2, 5, 1},
    {"NoOptIn", false, 60, 30, 0, 0},
};

void PrintTo(const TcpCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class KeepAliveTcpTest : public KeepAliveTest, public ::testing::WithParamInterface<TcpCase> {};

TEST_P(KeepAliveTcpTest, AsksTheTransportOnlyWithTheOptIn) {
  const TcpCase& row = GetParam();
  ASSERT_NO_FATAL_FAILURE(Ready(row.optIn, row.interval, row.timeout));
  EXPECT_EQ(row.idle, h.Transport()->keepAliveIdle);
  EXPECT_EQ(row.probe, h.Transport()->keepAliveProbe);
  EXPECT_EQ(row.optIn ? 1u : 0u, clock.Armed());
  EXPECT_EQ(row.optIn, h.listener->WasAsked("GetKeepAliveInterval"));
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepAliveTcpTest, ::testing::ValuesIn(kTcpCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(KeepAliveTest, TimeoutIsReportedOnceAndEndsAsADisconnect) {
  ASSERT_NO_FATAL_FAILURE(Ready(true, 60, 30));
  clock.Advance(90 * kSecond);
  h.Pump()->Stop(NS_BASE_STREAM_CLOSED);
  EXPECT_EQ(std::vector<std::string>{kTimeout}, h.observer->Matching("error"));
  EXPECT_EQ(std::vector<std::string>{"disconnected 0x80470002"},
            h.observer->Matching("disconnected"));
  EXPECT_EQ(0u, clock.Armed());
}

struct EndCase {
  const char* name;
  // Ends the ready connection.
  void (*end)(SocketHarness&);
};

const EndCase kEndCases[] = {
    {"OwnerDisconnects", [](SocketHarness& aH) { aH.socket->Disconnect(); }},
    {"ConnectionLost", [](SocketHarness& aH) { aH.Pump()->Stop(NS_ERROR_NET_RESET); }},
};

void PrintTo(const EndCase& aCase, std::ostream* aStream) { *aStream << aCase.name; }

class KeepAliveEndTest : public KeepAliveTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(KeepAliveEndTest, StopsTheTimer) {
  ASSERT_NO_FATAL_FAILURE(Ready(true, 60, 30));
  GetParam().end(h);
  EXPECT_EQ(0u, clock.Armed());
  timeline.clear();
  h.TakeWritten();
  clock.Advance(kDay);
  EXPECT_TRUE(timeline.empty());
  EXPECT_EQ("", h.TakeWritten());
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepAliveEndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The questions are first asked when the connection is up: a failing one
// ends that step before the stream's header goes out (the disconnect
// writes the stream's end, as for every failure of that step).
class KeepAliveQuestionTest : public KeepAliveTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(KeepAliveQuestionTest, FailingEndsTheConnectedStep) {
  h.listener->answersOptions = true;
  h.listener->keepAliveInterval = 60;
  h.listener->failures[GetParam()] = NS_ERROR_NOT_AVAILABLE;
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_EQ("</stream:stream>", h.TakeWritten());
  EXPECT_EQ(std::vector<std::string>{"error 0x80040111"}, h.observer->Matching("error"));
  EXPECT_EQ(1u, h.observer->Matching("state 9").size());
  EXPECT_EQ(0u, clock.Armed());
}

INSTANTIATE_TEST_SUITE_P(Questions, KeepAliveQuestionTest,
                         ::testing::Values("GetKeepAliveInterval", "GetKeepAliveTimeout"));

// While the stream is negotiated nothing may be asked of the server: a
// server that says nothing for the interval and the timeout together ends
// the connection; whatever it says starts the wait again, and the ready
// session hands over to the pings.
class KeepAliveNegotiationTest : public KeepAliveTest,
                                 public ::testing::WithParamInterface<TimelineCase> {};

const std::string kPlainFeatures =
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";

std::vector<std::string> TimedOutAt(const std::string& aSeconds) {
  return {aSeconds + "s " + kTimeout, aSeconds + "s sent 2 stream:stream internal",
          aSeconds + "s state 9"};
}

const TimelineCase kNegotiationCases[] = {
    {"ServerSilentAfterTheConnection", true, 60, 30, {{kDay}}, TimedOutAt("90")},
    {"ServerSilentAfterOneStep",
     true,
     60,
     30,
     {{80 * kSecond, SocketHarness::kServerHeader}, {80 * kSecond, kPlainFeatures.c_str()}, {kDay}},
     {"160s sent 3 auth internal", "250s " + std::string(kTimeout),
      "250s sent 2 stream:stream internal", "250s state 9"}},
    {"NoTimeoutWaitsTwoIntervals", true, 60, 0, {{kDay}}, TimedOutAt("120")},
    {"ReadySessionPingsInstead",
     true,
     60,
     30,
     {{80 * kSecond, SocketHarness::kServerHeader}, {10 * kSecond, kFeatures}, {80 * kSecond}},
     {"150s sent 3 iq internal"},
     true},
    {"NoOptIn", false, 60, 30, {{kDay}, {kDay}}, {}},
    {"ZeroInterval", true, 0, 30, {{kDay}, {kDay}}, {}},
};

TEST_P(KeepAliveNegotiationTest, SilentServerEndsTheConnection) {
  const TimelineCase& row = GetParam();
  h.listener->answersOptions = row.optIn;
  h.listener->keepAliveInterval = row.interval;
  h.listener->keepAliveTimeout = row.timeout;
  h.listener->skipAuthentication = row.skipAuthentication ? PR_TRUE : PR_FALSE;
  // The stream's header, at the start, is left out.
  h.observer->onEvent = [this](const std::string& aEvent) {
    if ((aEvent.rfind("sent", 0) == 0 && aEvent != "sent 1 stream:stream internal") ||
        aEvent.rfind("error", 0) == 0 || aEvent == "state 9") {
      timeline.push_back(std::to_string(clock.Now() / kSecond) + "s " + aEvent);
    }
  };
  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_NO_FATAL_FAILURE(Play(row.script));
  EXPECT_EQ(row.expected, timeline);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeepAliveNegotiationTest, ::testing::ValuesIn(kNegotiationCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// The keep-alive's timer calls into the socket with nobody else holding
// it: an owner that lets go of the socket from inside the observer call
// that the timer's work makes (the ping it announces, the timeout it
// reports) must find the call finishing on a live socket, which then goes
// as a socket let go of does.
TEST(OwnerLettingGoInsideKeepAlive, SocketOutlivesTheTimersCall) {
  struct Row {
    const char* name;
    // Ready session (true) with a ping after the interval, or a stream in
    // negotiation that times out.
    bool ready;
    const char* releasingEvent;
  };
  const Row rows[] = {
      {"ping announced", true, "sent 3 iq internal"},
      {"timeout while pinging", true, "error 0x804b000e"},
      {"timeout while negotiating", false, "error 0x804b000e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeClock clock;
    SocketHarness h;
    h.listener->answersOptions = true;
    h.listener->keepAliveInterval = 60;
    h.listener->keepAliveTimeout = 30;
    h.listener->skipAuthentication = PR_TRUE;
    ASSERT_EQ(NS_OK, h.Connected());
    if (row.ready) {
      ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
      ASSERT_EQ(NS_OK, h.Deliver("<stream:features/>"));
      ASSERT_EQ(1u, h.observer->Matching("ready").size());
    }
    h.TakeWritten();
    nsCOMPtr<nsIWeakReference> weak;
    ASSERT_EQ(NS_OK, h.socket->GetWeakReference(getter_AddRefs(weak)));
    nsCOMPtr<FakeTransport> transport = h.Transport();
    bool released = false;
    h.observer->onEvent = [&](const std::string& aEvent) {
      if (aEvent == row.releasingEvent && h.socket) {
        h.socket = nullptr;
        released = true;
      }
    };

    clock.Advance(200 * kSecond);
    h.observer->onEvent = nullptr;

    ASSERT_TRUE(released);
    EXPECT_EQ(nullptr, do_QueryReferent<imIXmppSocket>(weak).get());
    EXPECT_TRUE(transport->output->written.ends_with("</stream:stream>"))
        << transport->output->written;
    EXPECT_TRUE(transport->output->closed);
  }
}

}  // namespace
