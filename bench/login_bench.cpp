// Whole logins in a row over loopback, each with a fresh socket: connect,
// negotiate to STATUS_READY, disconnect. Two servers: a scripted one in
// this process that answers at once (the floor, without a server's own
// cost) and Prosody when it is installed. The plain road is PLAIN, bind
// and session without TLS; the STARTTLS road adds TLS, and sits beside a
// bare TLS handshake of the same transport. One extra login per road goes
// through a counting relay, for the round trips and the bytes each way.
//
// The client's CPU time: against the scripted server, the CPU of the main
// thread, where the whole client runs (the process's minus the server's
// thread); against Prosody, the CPU of this whole process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FakeListener.h"
#include "ProsodyPeer.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "TransportProbe.h"
#include "WireText.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {

using namespace std::chrono_literals;
using Server = ScriptedServer;

constexpr int kDefaultLogins = 200;
constexpr char kUser[] = "alice";
constexpr char kPassword[] = "secret";
constexpr char kTrustAnchors[] = "security.trust_anchors";
constexpr auto kLoginTimeout = 10s;
// What the protocol needs, as client writes that wait for an answer:
// header, auth, restarted header, bind, session; STARTTLS adds its request,
// the TLS ClientHello and the header over TLS (which travels with the
// client's last handshake message under TLS 1.3).
constexpr int kPlainRoundTrips = 5;
constexpr int kStartTlsRoundTrips = 8;
constexpr double kCpuTargetMs = 1.0;

// ---- Time and CPU.

double Seconds(std::chrono::steady_clock::duration aDuration) {
  return std::chrono::duration<double>(aDuration).count();
}

double CpuSeconds(int aWho) {
  rusage usage{};
  getrusage(aWho, &usage);
  const auto seconds = [](const timeval& aTime) { return aTime.tv_sec + aTime.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ---- The owner's side of a login.

class LoginObserver final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS
  bool ready = false;
  bool closed = false;
  nsresult error = NS_OK;

  nsresult OnReady() override {
    ready = true;
    return NS_OK;
  }
  nsresult OnDisconnected(nsresult) override { return NS_OK; }
  nsresult OnError(nsresult aError, uint32_t) override {
    error = aError;
    return NS_OK;
  }
  nsresult OnResourceBound(const nsAString&) override { return NS_OK; }
  nsresult OnElementReceived(nsIDOMElement*, uint16_t) override { return NS_OK; }
  nsresult OnElementSent(nsIDOMElement*, uint16_t, PRBool) override { return NS_OK; }
  nsresult OnStateChange(uint32_t aState) override {
    if (aState == imIXmppSocketObserver::STATUS_CLOSED) closed = true;
    return NS_OK;
  }

 private:
  ~LoginObserver() override = default;
};
NS_IMPL_ISUPPORTS(LoginObserver, imIXmppSocketObserver)

struct Road {
  std::string domain;
  bool tls;
};

// Connects to 127.0.0.1:`aPort`, waits for STATUS_READY (then calls
// `aOnReady`), disconnects and waits for the end of the connection.
bool LoginOnce(const Road& aRoad, uint16_t aPort, const std::function<void()>& aOnReady = {}) {
  nsCOMPtr<FakeListener> listener = new FakeListener;
  listener->username = NS_ConvertUTF8toUTF16(kUser);
  listener->password = NS_ConvertUTF8toUTF16(kPassword);
  listener->domain = aRoad.domain;
  listener->server = "127.0.0.1";
  listener->serverPort = aPort;
  listener->useTLS = aRoad.tls ? PR_TRUE : PR_FALSE;
  nsCOMPtr<LoginObserver> observer = new LoginObserver;
  nsCOMPtr<imXmppSocket> socket = new imXmppSocket;
  if (NS_FAILED(socket->Open(listener, observer)) || NS_FAILED(socket->Connect())) return false;
  NS_ProcessEventsUntil([&] { return observer->ready || observer->closed; }, kLoginTimeout);
  if (!observer->ready) {
    std::fprintf(stderr, "login to %s failed: 0x%x\n", aRoad.domain.c_str(), observer->error);
    return false;
  }
  if (aOnReady) aOnReady();
  socket->Disconnect();
  return NS_ProcessEventsUntil([&] { return observer->closed; }, kLoginTimeout);
}

// ---- The wire of one login.

// Sits between the client and a server on 127.0.0.1 for one connection and
// counts what passes: the bytes each way, and the client's turns (a write
// of the client that follows the server's, or opens the connection).
class CountingRelay {
 public:
  explicit CountingRelay(uint16_t aServerPort) : mServerPort(aServerPort) {
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(mListener, 1) != 0 ||
        getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("relay");
      std::exit(1);
    }
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { Run(); });
  }
  ~CountingRelay() {
    mThread.join();
    close(mListener);
  }

  uint16_t Port() const { return mPort; }
  size_t toServer() const { return mToServer; }
  size_t toClient() const { return mToClient; }
  int clientTurns() const { return mClientTurns; }

 private:
  static sockaddr_in Loopback(uint16_t aPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(aPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void Run() {
    // A client that never comes, or a connection that stalls, ends the
    // relay rather than the benchmark's wait for it.
    const int timeout = static_cast<int>(std::chrono::milliseconds(kLoginTimeout).count());
    pollfd waiting = {mListener, POLLIN, 0};
    if (poll(&waiting, 1, timeout) != 1) return;
    const int client = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(mServerPort);
    if (client < 0 || server < 0 ||
        connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      std::perror("relay");
      std::exit(1);
    }
    bool serverSpokeLast = true;
    char buffer[65536];
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    for (bool open = true; open;) {
      if (poll(ends, 2, timeout) <= 0) break;
      for (int i = 0; i < 2 && open; ++i) {
        if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t got = read(ends[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          open = false;
          break;
        }
        // Counted before it is passed on: the client hears nothing that
        // has not been counted.
        if (i == 0) {
          if (serverSpokeLast) ++mClientTurns;
          serverSpokeLast = false;
          mToServer += static_cast<size_t>(got);
        } else {
          serverSpokeLast = true;
          mToClient += static_cast<size_t>(got);
        }
        const int target = ends[1 - i].fd;
        for (ssize_t sent = 0; sent < got;) {
          const ssize_t wrote = write(target, buffer + sent, static_cast<size_t>(got - sent));
          if (wrote <= 0) {
            open = false;
            break;
          }
          sent += wrote;
        }
      }
    }
    close(client);
    close(server);
  }

  const uint16_t mServerPort;
  int mListener = -1;
  uint16_t mPort = 0;
  std::atomic<size_t> mToServer{0};
  std::atomic<size_t> mToClient{0};
  std::atomic<int> mClientTurns{0};
  std::thread mThread;
};

struct Wire {
  int roundTrips = 0;
  size_t toServer = 0;
  size_t toClient = 0;
};

// One login through a relay, counted up to STATUS_READY.
bool MeasureWire(const Road& aRoad, uint16_t aServerPort, Wire& aWire) {
  CountingRelay relay(aServerPort);
  return LoginOnce(aRoad, relay.Port(), [&] {
    aWire = {relay.clientTurns(), relay.toServer(), relay.toClient()};
  });
}

// ---- The runs.

struct Figures {
  double perSecond = 0;
  double clientCpuMs = 0;
};

// `aLogins` logins in a row; the client's CPU is that of `aCpuOf`
// (RUSAGE_THREAD or RUSAGE_SELF).
bool Logins(const Road& aRoad, uint16_t aPort, int aLogins, int aCpuOf, Figures& aFigures) {
  const double cpuBefore = CpuSeconds(aCpuOf);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < aLogins; ++i) {
    if (!LoginOnce(aRoad, aPort)) return false;
  }
  const double wall = Seconds(std::chrono::steady_clock::now() - start);
  aFigures.perSecond = aLogins / wall;
  aFigures.clientCpuMs = (CpuSeconds(aCpuOf) - cpuBefore) * 1000 / aLogins;
  return true;
}

// TLS from the first byte to the scripted server, closed right after the
// handshake: what TLS alone costs this client.
bool BareHandshakes(int aCount, Figures& aFigures) {
  std::vector<Server::Script> scripts(
      static_cast<size_t>(aCount),
      Server::Script{Server::StartTls(TestCertificates::Get().good), Server::IgnoreUntilEnd()});
  Server server("127.0.0.1", scripts);
  const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < aCount; ++i) {
    nsCOMPtr<TransportProbe> probe = new TransportProbe;
    if (NS_FAILED(probe->Create({"ssl"}, "127.0.0.1", server.Port())) || NS_FAILED(probe->Open()) ||
        !probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) {
      std::fprintf(stderr, "bare TLS handshake failed\n");
      return false;
    }
    probe->transport->Close(NS_OK);
    if (!probe->WaitForStop()) return false;
  }
  const double wall = Seconds(std::chrono::steady_clock::now() - start);
  aFigures.perSecond = aCount / wall;
  aFigures.clientCpuMs = (CpuSeconds(RUSAGE_THREAD) - cpuBefore) * 1000 / aCount;
  return true;
}

// The scripted server's side of one login on `aRoad`.
Server::Script LoginScript(const Road& aRoad) {
  const std::string to = " to=\"" + aRoad.domain + "\" version=\"1.0\">";
  const std::string header =
      "<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" "
      "xmlns=\"jabber:client\"" +
      to;
  const std::string serverHeader =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
      "id='b1' from='" +
      aRoad.domain + "' version='1.0'>";
  Server::Script script = {Server::Expect(wire::kDeclaration + header)};
  if (aRoad.tls) {
    script.insert(
        script.end(),
        {Server::Send(serverHeader +
                      wire::Features("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")),
         Server::Expect(wire::kStartTls), Server::Send(wire::kProceed),
         Server::StartTls(TestCertificates::Get().good), Server::Expect(header)});
  }
  script.insert(script.end(),
                {Server::Send(serverHeader + wire::Features(wire::Mechanisms({"PLAIN"}))),
                 Server::Expect(wire::kAuthPlain), Server::Send(wire::Sasl("success")),
                 Server::Expect(header),
                 Server::Send(serverHeader + wire::Features(std::string(wire::kBindFeature) +
                                                            wire::kSessionFeature)),
                 Server::Expect(wire::kBindDesk),
                 Server::Send(wire::BindResult("alice@" + aRoad.domain + "/desk")),
                 Server::Expect(wire::kSessionRequest),
                 Server::Send("<iq id='session_1' type='result'/>"), Server::IgnoreUntilEnd()});
  return script;
}

void PrintRow(const char* aName, const Figures& aFigures, const Wire* aWire, int aTarget) {
  std::printf("%-34s %9.0f %10.3f", aName, aFigures.perSecond, aFigures.clientCpuMs);
  if (aWire) {
    std::printf(" %6d (%d) %9zu %9zu", aWire->roundTrips, aTarget, aWire->toServer,
                aWire->toClient);
  }
  std::printf("\n");
}

bool RunRoad(const char* aName, const Road& aRoad, uint16_t aPort, int aLogins, int aCpuOf) {
  Wire wire;
  Figures figures;
  if (!MeasureWire(aRoad, aPort, wire) || !Logins(aRoad, aPort, aLogins, aCpuOf, figures)) {
    return false;
  }
  PrintRow(aName, figures, &wire, aRoad.tls ? kStartTlsRoundTrips : kPlainRoundTrips);
  return true;
}

bool ScriptedRoad(const char* aName, const Road& aRoad, int aLogins) {
  // One more connection than logins: the first goes through the relay.
  Server server("127.0.0.1",
                std::vector<Server::Script>(static_cast<size_t>(aLogins) + 1, LoginScript(aRoad)));
  const bool done = RunRoad(aName, aRoad, server.Port(), aLogins, RUSAGE_THREAD);
  for (const auto& failure : server.Failures())
    std::fprintf(stderr, "server: %s\n", failure.c_str());
  return done && server.Failures().empty();
}

}  // namespace

int main(int argc, char** argv) {
  const int logins = argc > 1 ? std::atoi(argv[1]) : kDefaultLogins;
  if (logins <= 0) {
    std::fprintf(stderr, "usage: %s [logins]\n", argv[0]);
    return 2;
  }
  NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
  // The scripted servers and Prosody's plain host take PLAIN on plain streams, as the host allows.
  NS_SetPlatformSetting("xmpp.allow_cleartext_password", "true");

  std::printf("%d logins in a row per road, each with a fresh socket, on 127.0.0.1\n", logins);
  std::printf(
      "targets: round trips exactly as the protocol needs them (in brackets); client CPU "
      "per login under %.0f ms without TLS\n\n",
      kCpuTargetMs);
  std::printf("%-34s %9s %10s %10s %9s %9s\n", "road", "logins/s", "CPU ms", "trips", "bytes out",
              "bytes in");

  bool ok = ScriptedRoad("scripted, plain", {TestCertificates::kServerName, false}, logins) &&
            ScriptedRoad("scripted, STARTTLS", {TestCertificates::kServerName, true}, logins);
  Figures handshakes;
  ok = ok && BareHandshakes(logins, handshakes);
  if (ok) PrintRow("scripted, bare TLS handshake", handshakes, nullptr, 0);

  if (ok && ProsodyPeer::Available()) {
    ProsodyPeer prosody;
    std::string error;
    if (!prosody.Start(kUser, kPassword, error)) {
      std::fprintf(stderr, "prosody: %s\n", error.c_str());
      return 1;
    }
    ok = RunRoad("prosody, plain", {ProsodyPeer::kPlainDomain, false}, prosody.Port(), logins,
                 RUSAGE_SELF) &&
         RunRoad("prosody, STARTTLS", {ProsodyPeer::kDomain, true}, prosody.Port(), logins,
                 RUSAGE_SELF);
  } else if (ok) {
    std::printf("prosody is not installed: no figures against it\n");
  }
  std::printf(
      "\nCPU ms: the client's own per login (against the scripted server its main "
      "thread; against Prosody the whole bench process)\n");
  NS_ClearPlatformSetting(kTrustAnchors);
  return ok ? 0 : 1;
}
