// The input stream pump over a real transport: when and how it calls its
// listener, and the one stop it ends with.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakeNetwork.h"
#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsComponentManager.h"

namespace {

// A listener whose reading can be limited, failed or cancelled, and that
// logs every call.
class PumpListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS

  // At most this many bytes are read per notification.
  uint32_t readPerCall = UINT32_MAX;
  // Returned from the first notification with data, when a failure.
  nsresult dataFailure = NS_OK;
  // Called from every notification with data.
  std::function<void(nsIRequest*)> onData;

  std::vector<std::string> calls;
  // Offsets the pump gave, and how much had been read before each call.
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> readBefore;
  std::string received;
  bool stopped = false;
  nsresult stopStatus = NS_OK;

  nsresult OnStartRequest(nsIRequest*, nsISupports*) override {
    calls.push_back("start");
    return NS_OK;
  }
  nsresult OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    calls.push_back("stop");
    stopped = true;
    stopStatus = aStatus;
    return NS_OK;
  }
  nsresult OnDataAvailable(nsIRequest* aRequest, nsISupports*, nsIInputStream* aStream,
                           uint32_t aOffset, uint32_t aCount) override {
    calls.push_back("data");
    offsets.push_back(aOffset);
    readBefore.push_back(static_cast<uint32_t>(received.size()));
    EXPECT_GT(aCount, 0u);
    if (onData) onData(aRequest);
    if (NS_FAILED(dataFailure)) return dataFailure;
    std::string buffer(std::min(readPerCall, aCount), '\0');
    uint32_t read = 0;
    if (NS_SUCCEEDED(aStream->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &read))) {
      received.append(buffer.data(), read);
    }
    return NS_OK;
  }

 private:
  ~PumpListener() override = default;
};

NS_IMPL_ISUPPORTS(PumpListener, nsIStreamListener, nsIRequestObserver)

std::string Pattern(size_t aLength) {
  std::string bytes(aLength, '\0');
  for (size_t i = 0; i < aLength; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 253);
  return bytes;
}

class TransportPumpTest : public ::testing::Test {
 protected:
  // Connects a plain transport to `aServer` and starts a pump for `listener`.
  void Start(const ScriptedServer& aServer) {
    ASSERT_EQ(NS_OK, probe->Create({}, "127.0.0.1", aServer.Port()));
    ASSERT_EQ(NS_OK, probe->transport->OpenInputStream(0, 0, 0, getter_AddRefs(input)));
    ASSERT_EQ(NS_OK, probe->transport->OpenOutputStream(1, 0, 0, getter_AddRefs(output)));
    nsresult rv = NS_OK;
    pump = do_CreateInstance<nsIInputStreamPump>(NS_INPUTSTREAMPUMP_CID, &rv);
    ASSERT_EQ(NS_OK, rv);
    ASSERT_EQ(NS_OK, pump->Init(input, -1, -1, 0, 0, PR_TRUE));
    ASSERT_EQ(NS_OK, pump->AsyncRead(listener, nullptr));
  }

  // Waits for the stop, ends the connection and lets the server finish.
  void Finish(const ScriptedServer& aServer) {
    ASSERT_TRUE(TransportProbe::RunUntil([&] { return listener->stopped; }));
    output->Close();
    EXPECT_TRUE(TransportProbe::RunUntil([&] { return aServer.Done(); }));
    for (const auto& failure : aServer.Failures()) ADD_FAILURE() << "server: " << failure;
  }

  nsCOMPtr<TransportProbe> probe = new TransportProbe;
  nsCOMPtr<PumpListener> listener = new PumpListener;
  nsCOMPtr<nsIInputStream> input;
  nsCOMPtr<nsIOutputStream> output;
  nsCOMPtr<nsIInputStreamPump> pump;
};

// Far more than the transport buffers, read a little at a time: the pump
// must come back for what is left, and the transport must resume reading.
TEST_F(TransportPumpTest, ListenerThatLeavesBytesIsNotifiedAgain) {
  const std::string bytes = Pattern(300 * 1024);
  ScriptedServer server("127.0.0.1", {{ScriptedServer::Send(bytes), ScriptedServer::Close()}});
  listener->readPerCall = 1000;
  Start(server);
  Finish(server);

  EXPECT_EQ(NS_OK, listener->stopStatus) << CodeName(listener->stopStatus);
  EXPECT_TRUE(listener->received == bytes) << listener->received.size() << " bytes received";
  ASSERT_GE(listener->calls.size(), 3u);
  EXPECT_EQ("start", listener->calls.front());
  EXPECT_EQ("stop", listener->calls.back());
  EXPECT_EQ(1, std::count(listener->calls.begin(), listener->calls.end(), "stop"));
  EXPECT_EQ(listener->readBefore, listener->offsets);
}

struct EndCase {
  const char* name;
  void (*arrange)(PumpListener&);
  nsresult expected;
  // Notifications with data the listener gets before the stop.
  size_t dataCalls;
};

void PrintTo(const EndCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class TransportPumpEndTest : public TransportPumpTest,
                             public ::testing::WithParamInterface<EndCase> {};

TEST_P(TransportPumpEndTest, EndsOnceWithTheRightStatus) {
  const EndCase& c = GetParam();
  ScriptedServer server("127.0.0.1",
                        {{ScriptedServer::Send("first"), ScriptedServer::IgnoreUntilEnd()}});
  c.arrange(*listener);
  Start(server);
  Finish(server);

  EXPECT_EQ(c.expected, listener->stopStatus) << CodeName(listener->stopStatus);
  nsresult status = NS_OK;
  EXPECT_EQ(NS_OK, pump->GetStatus(&status));
  EXPECT_EQ(c.expected, status);
  EXPECT_EQ(c.dataCalls, static_cast<size_t>(
                             std::count(listener->calls.begin(), listener->calls.end(), "data")));
  EXPECT_EQ("stop", listener->calls.back());
  EXPECT_EQ(1, std::count(listener->calls.begin(), listener->calls.end(), "stop"));
  // Closed when done: the stream is of no more use.
  char buffer[8];
  uint32_t read = 0;
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, input->Read(buffer, sizeof buffer, &read));
}

INSTANTIATE_TEST_SUITE_P(TransportPumpEnds, TransportPumpEndTest,
                         ::testing::Values(EndCase{"ListenerFails",
                                                   [](PumpListener& aListener) {
                                                     aListener.dataFailure = NS_ERROR_ABORT;
                                                   },
                                                   NS_ERROR_ABORT, 1},
                                           EndCase{"CancelledFromTheListener",
                                                   [](PumpListener& aListener) {
                                                     aListener.onData = [](nsIRequest* aRequest) {
                                                       aRequest->Cancel(NS_BINDING_ABORTED);
                                                       aRequest->Cancel(NS_ERROR_FAILURE);
                                                     };
                                                   },
                                                   NS_BINDING_ABORTED, 1}),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST_F(TransportPumpTest, CancelWhileWaitingEndsTheReadOnce) {
  ScriptedServer server("127.0.0.1", {{ScriptedServer::IgnoreUntilEnd()}});
  Start(server);
  ASSERT_TRUE(
      TransportProbe::RunUntil([&] { return !listener->calls.empty() && server.Accepted() == 1; }));
  EXPECT_EQ(NS_OK, pump->Cancel(NS_BINDING_ABORTED));
  EXPECT_EQ(NS_OK, pump->Cancel(NS_ERROR_FAILURE));
  Finish(server);

  EXPECT_EQ(NS_BINDING_ABORTED, listener->stopStatus) << CodeName(listener->stopStatus);
  EXPECT_EQ((std::vector<std::string>{"start", "stop"}), listener->calls);
}

TEST_F(TransportPumpTest, NeedsAnInitializedAsynchronousStream) {
  nsresult rv = NS_OK;
  pump = do_CreateInstance<nsIInputStreamPump>(NS_INPUTSTREAMPUMP_CID, &rv);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, pump->AsyncRead(listener, nullptr));
  // A stream that cannot say when it is readable could only be polled.
  nsCOMPtr<nsIInputStream> plain = new FakeInputStream;
  ASSERT_EQ(NS_OK, pump->Init(plain, -1, -1, 0, 0, PR_FALSE));
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, pump->AsyncRead(listener, nullptr));
  EXPECT_TRUE(listener->calls.empty());
}

}  // namespace
