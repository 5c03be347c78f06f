// The input road's throughput over the real network stack: a loopback
// server streams about 50 MB of message stanzas through the socket
// transport (plain TCP, then TLS), the input stream pump and the rest of
// the input pipeline into a counting observer. Beside it, the same bytes
// delivered in process through the fake network, which is the pipeline
// without any transport: what the real transport costs is the difference.
// Each figure is the best of a few runs, the three taking turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "LoopbackXmppServer.h"
#include "SocketHarness.h"
#include "StanzaCounting.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

namespace {

constexpr double kDefaultMegabytes = 50;
constexpr int kRuns = 5;
// What the fake network hands the listener per notification: one full read
// of the real transport.
constexpr size_t kChunk = 16384;
constexpr auto kRunLimit = std::chrono::minutes(2);
constexpr char kTrustAnchors[] = "security.trust_anchors";
// The real transport may cost at most this share of the in-process rate.
constexpr double kPlainCost = 0.10;
constexpr double kTlsCost = 0.25;

[[noreturn]] void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::exit(1);
}

// The same bytes through the fake network: no sockets, no event loop.
double InProcessSeconds(const std::string& aStream, size_t aStanzas) {
  SocketHarness harness;
  nsCOMPtr<CountingObserver> counter = new CountingObserver;
  harness.listener->server = "xmpp.example.test";
  if (NS_FAILED(harness.socket->Open(harness.listener, counter)) ||
      NS_FAILED(harness.socket->Connect()) ||
      NS_FAILED(harness.Transport()->Report(NS_NET_STATUS_CONNECTED_TO))) {
    Fail("the in-process socket did not connect");
  }
  const std::string_view bytes = aStream;
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < bytes.size(); at += kChunk) harness.Deliver(bytes.substr(at, kChunk));
  const double seconds = SecondsSince(start);
  if (counter->stanzas != aStanzas) Fail("the in-process pipeline lost stanzas");
  return seconds;
}

// From Connect until the server's end has been heard, with every stanza
// counted. The server ends its stream before the connection: a connection
// cut without it is a failure of its own.
double TransportSeconds(const std::string& aStanzas, size_t aCount, bool aTls) {
  LoopbackXmppServer server({.tls = aTls ? &TestCertificates::Get().good : nullptr,
                             .afterRoot = aStanzas + "</stream:stream>",
                             .endAfterSending = true});
  nsCOMPtr<FakeListener> listener = new FakeListener;
  listener->server = "127.0.0.1";
  listener->serverPort = server.Port();
  listener->domain = TestCertificates::kServerName;
  listener->useSSL = aTls ? PR_TRUE : PR_FALSE;
  nsCOMPtr<CountingObserver> counter = new CountingObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
  if (NS_FAILED(socket->Open(listener, counter))) Fail("the socket did not open");
  const auto start = std::chrono::steady_clock::now();
  if (NS_FAILED(socket->Connect())) Fail("the socket did not connect");
  if (!NS_ProcessEventsUntil([&] { return counter->closed; }, kRunLimit)) {
    Fail("the stream did not end in time");
  }
  const double seconds = SecondsSince(start);
  // A transport that stops after both ends have been written reports its
  // streams closed.
  if (NS_FAILED(counter->stopStatus) && counter->stopStatus != NS_BASE_STREAM_CLOSED) {
    std::fprintf(stderr, "status 0x%x\n", counter->stopStatus);
    Fail("the connection ended with a failure");
  }
  if (counter->stanzas != aCount) Fail("the transport lost stanzas");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const double target = argc > 1 ? std::strtod(argv[1], nullptr) : kDefaultMegabytes;
  std::string stanzas;
  size_t count = 0;
  while (static_cast<double>(stanzas.size()) < target * 1e6) stanzas += MessageStanza(count++);
  const std::string stream = LoopbackXmppServer::kServerRoot + stanzas;
  const double megabytes = static_cast<double>(stream.size()) / 1e6;
  NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);

  // The three take turns, so that a busy moment of the machine does not
  // fall on one of them alone.
  double inProcessBest = 1e9;
  double plainBest = 1e9;
  double tlsBest = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    inProcessBest = std::min(inProcessBest, InProcessSeconds(stream, count));
    plainBest = std::min(plainBest, TransportSeconds(stanzas, count, false));
    tlsBest = std::min(tlsBest, TransportSeconds(stanzas, count, true));
  }
  const double inProcess = megabytes / inProcessBest;
  const double plain = megabytes / plainBest;
  const double tls = megabytes / tlsBest;

  std::printf("stream: %zu stanzas, %.1f MB; best of %d runs each\n", count, megabytes, kRuns);
  std::printf("in-process pipeline (fake network): %7.1f MB/s\n", inProcess);
  std::printf(
      "real transport, plain TCP:          %7.1f MB/s  %5.1f%% of in-process "
      "(target: %.0f%% or more)  %s\n",
      plain, 100 * plain / inProcess, 100 * (1 - kPlainCost),
      plain >= (1 - kPlainCost) * inProcess ? "met" : "NOT MET");
  std::printf(
      "real transport, TLS:                %7.1f MB/s  %5.1f%% of in-process "
      "(target: %.0f%% or more)  %s\n",
      tls, 100 * tls / inProcess, 100 * (1 - kTlsCost),
      tls >= (1 - kTlsCost) * inProcess ? "met" : "NOT MET");
  return 0;
}
