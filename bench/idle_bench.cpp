// Idle connections: how much memory a logged-in, silent connection costs,
// and whether everything comes back when the connections close. The
// loopback server runs in a child process, so that the figures are the
// client's alone. For each count and road (plain TCP, TLS from the first
// byte) the benchmark logs that many sockets in (PLAIN, bind, session, as
// a host does through the module's factory), samples the heap, lets them
// sit until their parsers have let go of what they hold while idle,
// samples the resident memory, the heap and the open descriptors,
// disconnects them all and samples again. The process raises its descriptor limit as far as it
// may; a count beyond it is reported, not tried.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HostAccount.h"
#include "LoopbackXmppServer.h"
#include "imIXmppSocket.h"
#include "nsComponentManager.h"
#include "nsIModule.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule**);

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultCounts[] = {1000, 10000};
// Logins in flight at once: the server's backlog and the loop stay calm.
constexpr size_t kInFlight = 256;
constexpr auto kWaitLimit = 300s;
// How long the connections sit before they are measured: more than twice
// the parser's idle time (xmpp.parser_idle_ms, 5 s unless set), after
// which a parser between stanzas frees its state.
constexpr auto kSitting = 12s;
constexpr double kGoalPlainKiB = 12;
constexpr double kGoalTlsKiB = 30;
// What a second round may leave beyond its start, once the allocator has
// been asked to give back what it can.
constexpr long kResidentSlackKiB = 1024;
// Memory in use that falls by less than this in a step has settled.
constexpr auto kSettleStep = 1s;
constexpr size_t kSettledBytes = 64 * 1024;
// Descriptors asked for beside the sockets, and those that must stay free
// beside the ones open before the logins (the loop's own, a resolver's).
constexpr rlim_t kSpareDescriptors = 64;
constexpr rlim_t kFreeDescriptors = 8;
constexpr char kTrustAnchors[] = "security.trust_anchors";

[[noreturn]] void Fail(const std::string& aWhat) {
  std::fprintf(stderr, "idle_bench: %s\n", aWhat.c_str());
  std::exit(1);
}

long OpenDescriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count - 1;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Sample {
  long descriptors;
  long residentKiB;
  // What the allocator has handed out and not been given back.
  size_t heapBytes;
};

Sample Measure() {
  NS_ProcessEventsUntil([] { return false; }, 50ms);
  malloc_trim(0);
  return {OpenDescriptors(), ResidentKiB(), mallinfo2().uordblks};
}

// As many descriptors as `aNeeded`, or as many as the process may have
// (root may raise the hard limit too); the limit that holds afterwards.
rlim_t RaiseDescriptorLimit(rlim_t aNeeded) {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur >= aNeeded) return limit.rlim_cur;
  rlimit wanted = {aNeeded, std::max(aNeeded, limit.rlim_max)};
  if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
    wanted = {limit.rlim_max, limit.rlim_max};
    setrlimit(RLIMIT_NOFILE, &wanted);
  }
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

// The servers in a child process: it writes their ports to `aPorts` and
// lives until the parent closes `aEnd`.
pid_t StartServers(uint16_t* aPlain, uint16_t* aTls, rlim_t aDescriptors) {
  int ports[2];
  int end[2];
  if (pipe(ports) != 0 || pipe(end) != 0) Fail("no pipe");
  const pid_t child = fork();
  if (child < 0) Fail("no fork");
  if (child == 0) {
    close(ports[0]);
    close(end[1]);
    RaiseDescriptorLimit(aDescriptors);
    LoopbackXmppServer plain({.afterRoot = {}, .login = true});
    LoopbackXmppServer tls({.tls = &TestCertificates::Get().good, .afterRoot = {}, .login = true});
    const uint16_t both[2] = {plain.Port(), tls.Port()};
    if (write(ports[1], both, sizeof both) != sizeof both) _exit(1);
    char ignored;
    while (read(end[0], &ignored, 1) > 0) {
    }
    _exit(0);
  }
  close(ports[1]);
  close(end[0]);
  uint16_t both[2] = {};
  if (read(ports[0], both, sizeof both) != sizeof both) Fail("the servers did not start");
  close(ports[0]);
  *aPlain = both[0];
  *aTls = both[1];
  // The write end stays open, without being inherited further, until exit.
  fcntl(end[1], F_SETFD, FD_CLOEXEC);
  return child;
}

struct Connection {
  nsCOMPtr<imIXmppSocket> socket;
  nsCOMPtr<HostObserver> observer;
};

// Logs `aCount` sockets in, `kInFlight` at a time; false when one fails.
bool LogIn(std::vector<Connection>& aConnections, size_t aCount, uint16_t aPort, bool aTls) {
  size_t started = 0;
  size_t ready = 0;
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (ready < aCount) {
    while (started < aCount && started - ready < kInFlight) {
      nsresult rv = NS_OK;
      Connection connection;
      connection.socket = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID, &rv);
      connection.observer = new HostObserver;
      nsCOMPtr<HostAccount> account = new HostAccount(aPort, aTls);
      if (!connection.socket || NS_FAILED(connection.socket->Open(account, connection.observer)) ||
          NS_FAILED(connection.socket->Connect())) {
        return false;
      }
      aConnections.push_back(std::move(connection));
      ++started;
    }
    NS_ProcessEventsUntil(
        [&] {
          while (ready < started && aConnections[ready].observer->ready) ++ready;
          return ready == started || (ready < started && aConnections[ready].observer->closed);
        },
        1s);
    if (ready < started && aConnections[ready].observer->closed) {
      std::fprintf(stderr, "login %zu failed: 0x%x\n", ready, aConnections[ready].observer->error);
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
  }
  return true;
}

bool CloseAll(std::vector<Connection>& aConnections) {
  for (Connection& connection : aConnections) connection.socket->Disconnect();
  const bool closed = NS_ProcessEventsUntil(
      [&] {
        return std::all_of(aConnections.begin(), aConnections.end(),
                           [](const Connection& aOne) { return aOne.observer->closed; });
      },
      kWaitLimit);
  aConnections.clear();
  return closed;
}

}  // namespace

int main(int argc, char** argv) {
  // [plain|tls] count...
  std::vector<bool> roads = {false, true};
  int first = 1;
  if (argc > 1 && (std::string(argv[1]) == "plain" || std::string(argv[1]) == "tls")) {
    roads = {std::string(argv[1]) == "tls"};
    first = 2;
  }
  std::vector<int> counts;
  for (int i = first; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts.assign(std::begin(kDefaultCounts), std::end(kDefaultCounts));
  const int most = *std::max_element(counts.begin(), counts.end());
  const rlim_t limit = RaiseDescriptorLimit(static_cast<rlim_t>(most) + kSpareDescriptors);
  signal(SIGPIPE, SIG_IGN);
  // Made before the fork, so that both sides hold the same certificates.
  const TestCertificates& certificates = TestCertificates::Get();
  uint16_t plainPort = 0;
  uint16_t tlsPort = 0;
  StartServers(&plainPort, &tlsPort, static_cast<rlim_t>(most) + kSpareDescriptors);

  NS_SetPlatformSetting(kTrustAnchors, certificates.caFile);
  // The loopback servers take PLAIN on plain streams, as the host allows.
  NS_SetPlatformSetting("xmpp.allow_cleartext_password", "true");
  nsCOMPtr<nsIModule> module;
  if (NS_FAILED(NSGetModule(nullptr, nullptr, getter_AddRefs(module))) ||
      NS_FAILED(module->RegisterSelf(nullptr, nullptr, nullptr, nullptr))) {
    Fail("the module did not load");
  }

  std::printf("descriptor limit %llu; the server runs in a child process\n",
              static_cast<unsigned long long>(limit));
  std::printf("%-7s %7s %8s %9s %9s %10s %10s %13s %30s  %s\n", "road", "count", "login s",
              "RSS KiB", "KiB each", "heap each", "at login", "fds", "after close (and its wait)",
              "goal");
  // A warm-up of each road: one-time set-ups (the TLS library, the
  // allocator's arenas) are not the connections'.
  for (const bool tls : {false, true}) {
    std::vector<Connection> warm;
    if (!LogIn(warm, 20, tls ? tlsPort : plainPort, tls) || !CloseAll(warm)) {
      Fail("the warm-up failed");
    }
  }
  bool met = true;
  bool cameBack = true;
  for (const int count : counts) {
    // Twice: what the first round leaves (the event loop's and the
    // allocator's room for that many sockets) the second must find and
    // reuse, so its "after close" shows what the connections themselves
    // leave behind.
    for (const bool tls : roads) {
      for (int round = 1; round <= 2; ++round) {
        const char* road =
            tls ? (round == 1 ? "TLS" : "TLS 2") : (round == 1 ? "plain" : "plain 2");
        if (static_cast<rlim_t>(count + OpenDescriptors()) + kFreeDescriptors > limit) {
          std::printf("%-7s %7d  not tried: beyond the descriptor limit\n", road, count);
          met = false;
          break;
        }
        const Sample before = Measure();
        std::vector<Connection> connections;
        connections.reserve(static_cast<size_t>(count));
        const auto start = std::chrono::steady_clock::now();
        if (!LogIn(connections, static_cast<size_t>(count), tls ? tlsPort : plainPort, tls)) {
          Fail(std::string(road) + ": the logins failed at " + std::to_string(connections.size()));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Sample loggedIn = Measure();
        NS_ProcessEventsUntil([] { return false; }, kSitting);
        const Sample idle = Measure();
        if (!CloseAll(connections)) Fail(std::string(road) + ": the connections did not close");
        connections.shrink_to_fit();
        // A closed socket may still be ending its session with the server,
        // and its last handlers may keep its memory a while after its
        // descriptor has gone: the wait lasts until the descriptors are back
        // and the memory in use has stopped falling.
        const auto closing = std::chrono::steady_clock::now();
        NS_ProcessEventsUntil([&] { return OpenDescriptors() <= before.descriptors; }, kWaitLimit);
        for (size_t inUse = mallinfo2().uordblks;;) {
          NS_ProcessEventsUntil([] { return false; }, kSettleStep);
          const size_t now = mallinfo2().uordblks;
          if (now + kSettledBytes >= inUse ||
              std::chrono::steady_clock::now() - closing > kWaitLimit) {
            break;
          }
          inUse = now;
        }
        const double closeSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
        const Sample after = Measure();
        const double each = static_cast<double>(idle.residentKiB - before.residentKiB) / count;
        auto heapEach = [&](const Sample& aSample) {
          return (static_cast<double>(aSample.heapBytes) - static_cast<double>(before.heapBytes)) /
                 1024 / count;
        };
        const double goal = tls ? kGoalTlsKiB : kGoalPlainKiB;
        met = met && each <= goal;
        if (round == 2) {
          cameBack = cameBack && after.descriptors == before.descriptors &&
                     after.residentKiB - before.residentKiB <= kResidentSlackKiB;
        }
        std::printf(
            "%-7s %7d %8.1f %9ld %9.1f %10.1f %10.1f %5ld -> %-5ld %+5ld fds %+6ld KiB (heap %+.0f "
            "KiB) "
            "%5.1f s  %s (<= "
            "%.0f)\n",
            road, count, seconds, idle.residentKiB, each, heapEach(idle), heapEach(loggedIn),
            before.descriptors, idle.descriptors, after.descriptors - before.descriptors,
            after.residentKiB - before.residentKiB,
            (static_cast<double>(after.heapBytes) - static_cast<double>(before.heapBytes)) / 1024,
            closeSeconds, each <= goal ? "met" : "NOT MET", goal);
        std::fflush(stdout);
      }
    }
  }
  std::printf("memory per connection: %s; after the second rounds close: %s\n",
              met ? "every goal met" : "not every goal met",
              cameBack ? "descriptors and memory back (within 1 MiB)" : "NOT back");
  return 0;
}
