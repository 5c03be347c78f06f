// Soak: the real socket road, over and over, must leave nothing behind. A
// thousand sequential cycles (every tenth over TLS) of a new socket that
// connects to a loopback server, writes its stream header, gets the
// server's root and disconnects; then five hundred sockets open at once.
// Open file descriptors and resident memory are taken before and after
// each part and must come back to where they started. The start is taken
// after a warm-up of a few cycles and one round of the sockets at once:
// one-time set-ups (components, the TLS and parser libraries) and what
// the allocator and the event loops keep for the peak number of sockets
// stay for the life of the process, so a second round finds them. Every
// wait is bounded, so the program always ends.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FakeListener.h"
#include "LoopbackXmppServer.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultCycles = 1000;
constexpr int kDefaultConcurrent = 500;
constexpr int kWarmUpCycles = 20;
constexpr int kTlsEvery = 10;
constexpr auto kWaitLimit = 60s;
// What the allocator may keep beyond the start after the run, once it has
// been asked to hand back what it can.
constexpr long kResidentSlackKb = 1024;
constexpr char kTrustAnchors[] = "security.trust_anchors";

class SoakObserver final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS
  bool rootReceived = false;
  bool closed = false;
  int errors = 0;
  nsresult OnReady() override { return NS_OK; }
  nsresult OnDisconnected(nsresult) override { return NS_OK; }
  nsresult OnError(nsresult, uint32_t) override {
    ++errors;
    return NS_OK;
  }
  nsresult OnResourceBound(const nsAString&) override { return NS_OK; }
  nsresult OnElementReceived(nsIDOMElement*, uint16_t aKind) override {
    if (aKind == ELEMENT_KIND_STREAM_START) rootReceived = true;
    return NS_OK;
  }
  nsresult OnElementSent(nsIDOMElement*, uint16_t, PRBool) override { return NS_OK; }
  nsresult OnStateChange(uint32_t aState) override {
    if (aState == imIXmppSocketObserver::STATUS_CLOSED) closed = true;
    return NS_OK;
  }

 private:
  ~SoakObserver() override = default;
};
NS_IMPL_ISUPPORTS(SoakObserver, imIXmppSocketObserver)

struct Client {
  nsCOMPtr<FakeListener> listener = new FakeListener;
  nsCOMPtr<SoakObserver> observer = new SoakObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;

  nsresult Connect(uint16_t aPort, bool aTls) {
    listener->server = "127.0.0.1";
    listener->serverPort = aPort;
    listener->domain = TestCertificates::kServerName;
    listener->useSSL = aTls ? PR_TRUE : PR_FALSE;
    nsresult rv = socket->Open(listener, observer);
    return NS_FAILED(rv) ? rv : socket->Connect();
  }
};

struct Sample {
  long descriptors;
  long residentKb;
};

long OpenDescriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  // The listing's own descriptor.
  return count - 1;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

Sample Measure() {
  NS_ProcessPendingEvents();
  // Freed memory goes back to the system where it can, so that what stays
  // is what is still in use.
  malloc_trim(0);
  return {OpenDescriptors(), ResidentKb()};
}

bool RunUntil(const std::function<bool()>& aDone) {
  return NS_ProcessEventsUntil(aDone, kWaitLimit);
}

// Lets every connection the server still holds end; they end on its thread.
bool ServerIdle(const LoopbackXmppServer& aServer) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (aServer.Open() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    NS_ProcessEventsUntil([] { return false; }, 5ms);
  }
  return true;
}

// Connect, header, root, disconnect, closed: false when any step fails or
// does not come.
bool Cycle(uint16_t aPort, bool aTls) {
  Client client;
  if (NS_FAILED(client.Connect(aPort, aTls))) return false;
  if (!RunUntil([&] { return client.observer->rootReceived || client.observer->closed; }) ||
      !client.observer->rootReceived) {
    return false;
  }
  if (NS_FAILED(client.socket->Disconnect())) return false;
  return RunUntil([&] { return client.observer->closed; }) && client.observer->errors == 0;
}

bool AllAtOnce(uint16_t aPort, int aCount) {
  std::vector<Client> clients(static_cast<size_t>(aCount));
  for (Client& client : clients) {
    if (NS_FAILED(client.Connect(aPort, false))) return false;
  }
  auto all = [&](bool SoakObserver::*aFlag) {
    return RunUntil([&] {
      for (const Client& client : clients) {
        if (!(client.observer->*aFlag)) return false;
      }
      return true;
    });
  };
  if (!all(&SoakObserver::rootReceived)) return false;
  for (Client& client : clients) {
    if (NS_FAILED(client.socket->Disconnect())) return false;
  }
  if (!all(&SoakObserver::closed)) return false;
  for (const Client& client : clients) {
    if (client.observer->errors != 0) return false;
  }
  return true;
}

// Each socket at once needs its own descriptor and, for the server in this
// process, one more.
void RaiseDescriptorLimit(rlim_t aNeeded) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= aNeeded) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? aNeeded : std::min(aNeeded, limit.rlim_max);
  setrlimit(RLIMIT_NOFILE, &limit);
}

[[noreturn]] void Fail(const std::string& aWhat) {
  std::fprintf(stderr, "soak: %s\n", aWhat.c_str());
  std::exit(1);
}

void Print(const char* aWhen, const Sample& aSample, const Sample& aStart) {
  std::printf("%-28s %8ld %+6ld %12ld %+8ld\n", aWhen, aSample.descriptors,
              aSample.descriptors - aStart.descriptors, aSample.residentKb,
              aSample.residentKb - aStart.residentKb);
}

bool CameBack(const Sample& aSample, const Sample& aStart) {
  return aSample.descriptors == aStart.descriptors &&
         aSample.residentKb - aStart.residentKb <= kResidentSlackKb;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : kDefaultCycles;
  const int concurrent = argc > 2 ? std::atoi(argv[2]) : kDefaultConcurrent;
  RaiseDescriptorLimit(static_cast<rlim_t>(2 * concurrent + 64));
  NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
  LoopbackXmppServer::Options tlsOptions;
  tlsOptions.tls = &TestCertificates::Get().good;
  LoopbackXmppServer plainServer({});
  LoopbackXmppServer tlsServer(tlsOptions);
  auto cycle = [&](int aIndex) {
    const bool tls = aIndex % kTlsEvery == kTlsEvery - 1;
    if (!Cycle(tls ? tlsServer.Port() : plainServer.Port(), tls)) {
      Fail("cycle " + std::to_string(aIndex) + (tls ? " (TLS)" : "") + " failed");
    }
  };

  const Sample beforeWarmUp = Measure();
  for (int i = 0; i < kWarmUpCycles; ++i) cycle(i);
  if (!AllAtOnce(plainServer.Port(), concurrent)) Fail("the warm-up's sockets at once failed");
  if (!ServerIdle(plainServer) || !ServerIdle(tlsServer)) Fail("the server kept connections");
  const Sample start = Measure();

  const auto cyclesStart = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) cycle(i);
  const double cyclesSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - cyclesStart).count();
  if (!ServerIdle(plainServer) || !ServerIdle(tlsServer)) Fail("the server kept connections");
  const Sample afterCycles = Measure();

  const auto concurrentStart = std::chrono::steady_clock::now();
  if (!AllAtOnce(plainServer.Port(), concurrent)) {
    Fail(std::to_string(concurrent) + " sockets at once failed");
  }
  const double concurrentSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - concurrentStart).count();
  if (!ServerIdle(plainServer)) Fail("the server kept connections");
  const Sample afterConcurrent = Measure();

  std::printf("%d cycles (every %dth over TLS) in %.1f s, %.2f ms each\n", cycles, kTlsEvery,
              cyclesSeconds, 1000 * cyclesSeconds / cycles);
  std::printf("%d sockets at once: connected, streamed and closed in %.2f s\n", concurrent,
              concurrentSeconds);
  std::printf("%-28s %8s %6s %12s %8s\n", "", "fds", "", "VmRSS KB", "");
  Print("before the warm-up", beforeWarmUp, start);
  Print("start (after the warm-up)", start, start);
  Print("after the cycles", afterCycles, start);
  Print("after the sockets at once", afterConcurrent, start);
  const bool ok = CameBack(afterCycles, start) && CameBack(afterConcurrent, start);
  std::printf("verdict: %s (descriptors equal, resident memory within %ld KB of the start)\n",
              ok ? "PASS" : "FAIL", kResidentSlackKb);
  return ok ? 0 : 1;
}
