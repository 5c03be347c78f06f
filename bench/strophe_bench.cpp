// Throughput side by side with libstrophe (Debian's libstrophe-dev, a
// benchmark peer only). The same loopback server serves both clients: a
// PLAIN login, the restart, bind and session, and then a backlog of message
// stanzas of 198 bytes each in one write, and the stream's end. imservice
// runs as a host runs it (the module's factory, the socket's public
// interfaces, the real transport, the host's own observer); libstrophe
// with its own event loop and a handler for "message". Each client's time
// runs from its session being ready to the last stanza reaching its
// handler. Beside them, bare Expat (namespace triplets, empty handlers)
// reads the same stanzas in 16 KiB pieces: the ceiling of any client on
// Expat. The rounds alternate the three; the figures are medians.
#include <expat.h>
#include <strophe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

constexpr size_t kDefaultStanzas = 200000;
constexpr int kDefaultRounds = 7;
constexpr size_t kStanzaBytes = 198;
constexpr size_t kExpatPiece = 16384;
constexpr auto kRoundLimit = 2min;
constexpr double kGoalVersusStrophe = 2.0;
constexpr double kGoalOfExpat = 0.57;

[[noreturn]] void Fail(const char* aWhat) {
  std::fprintf(stderr, "strophe_bench: %s\n", aWhat);
  std::exit(1);
}

double Seconds(std::chrono::steady_clock::duration aDuration) {
  return std::chrono::duration<double>(aDuration).count();
}

// A chat message with the usual attributes, an entity and non-ASCII text,
// its body filled up to exactly kStanzaBytes.
std::string Stanza(size_t aIndex) {
  char head[160];
  std::snprintf(head, sizeof head,
                "<message from='juliet@example.com/balcony' to='romeo@example.net' "
                "type='chat' id='m%07zu'><body>&amp; \xC3\xA9t\xC3\xA9 ",
                aIndex);
  constexpr char kTail[] = "</body></message>";
  constexpr char kFill[] = "Art thou not Romeo, and a Montague? Neither, fair saint. ";
  std::string stanza = head;
  const size_t fill = kStanzaBytes - stanza.size() - (sizeof kTail - 1);
  for (size_t i = 0; i < fill; ++i) stanza += kFill[i % (sizeof kFill - 1)];
  return stanza + kTail;
}

// ---- imservice.

double Imservice(const std::string& aBacklog, size_t aCount) {
  LoopbackXmppServer server({.afterRoot = aBacklog, .login = true, .endAfterSending = true});
  nsresult rv = NS_OK;
  nsCOMPtr<imIXmppSocket> socket = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID, &rv);
  if (!socket) Fail("no socket from the module");
  nsCOMPtr<HostAccount> account = new HostAccount(server.Port(), false);
  nsCOMPtr<HostObserver> observer = new HostObserver;
  observer->expected = aCount;
  if (NS_FAILED(socket->Open(account, observer)) || NS_FAILED(socket->Connect())) {
    Fail("imservice did not connect");
  }
  NS_ProcessEventsUntil([&] { return observer->closed || observer->stanzas == aCount; },
                        kRoundLimit);
  if (observer->stanzas != aCount) Fail("imservice lost stanzas");
  const double seconds = Seconds(observer->lastAt - observer->readyAt);
  socket->Disconnect();
  NS_ProcessEventsUntil([&] { return observer->closed; }, kRoundLimit);
  return seconds;
}

// ---- libstrophe.

struct StropheRun {
  xmpp_ctx_t* ctx = nullptr;
  size_t expected = 0;
  size_t stanzas = 0;
  bool connected = false;
  std::chrono::steady_clock::time_point readyAt;
  std::chrono::steady_clock::time_point lastAt;
};

int OnStropheMessage(xmpp_conn_t*, xmpp_stanza_t*, void* aRun) {
  auto* run = static_cast<StropheRun*>(aRun);
  if (++run->stanzas == run->expected) {
    run->lastAt = std::chrono::steady_clock::now();
    xmpp_stop(run->ctx);
  }
  return 1;
}

void OnStropheConnection(xmpp_conn_t*, xmpp_conn_event_t aEvent, int, xmpp_stream_error_t*,
                         void* aRun) {
  auto* run = static_cast<StropheRun*>(aRun);
  if (aEvent == XMPP_CONN_CONNECT) {
    run->connected = true;
    run->readyAt = std::chrono::steady_clock::now();
  } else {
    xmpp_stop(run->ctx);
  }
}

double Strophe(const std::string& aBacklog, size_t aCount) {
  LoopbackXmppServer server({.afterRoot = aBacklog, .login = true, .endAfterSending = true});
  StropheRun run;
  run.expected = aCount;
  run.ctx = xmpp_ctx_new(nullptr, nullptr);
  xmpp_conn_t* conn = xmpp_conn_new(run.ctx);
  xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_DISABLE_TLS | XMPP_CONN_FLAG_DISABLE_SM);
  const std::string jid = std::string("alice@") + TestCertificates::kServerName + "/desk";
  xmpp_conn_set_jid(conn, jid.c_str());
  xmpp_conn_set_pass(conn, "secret");
  xmpp_handler_add(conn, OnStropheMessage, nullptr, "message", nullptr, &run);
  if (xmpp_connect_client(conn, "127.0.0.1", server.Port(), OnStropheConnection, &run) !=
      XMPP_EOK) {
    Fail("libstrophe did not connect");
  }
  xmpp_run(run.ctx);
  if (!run.connected || run.stanzas != aCount) Fail("libstrophe lost stanzas");
  xmpp_disconnect(conn);
  // Lets the close go out; the server ends the connection anyway.
  for (int i = 0; i < 10 && xmpp_conn_is_connected(conn); ++i) xmpp_run_once(run.ctx, 10);
  xmpp_conn_release(conn);
  xmpp_ctx_free(run.ctx);
  return Seconds(run.lastAt - run.readyAt);
}

// ---- Bare Expat.

double BareExpat(const std::string& aStream) {
  XML_Parser parser = XML_ParserCreateNS(nullptr, '\x01');
  XML_SetReturnNSTriplet(parser, 1);
  XML_SetElementHandler(
      parser, [](void*, const XML_Char*, const XML_Char**) {}, [](void*, const XML_Char*) {});
  XML_SetCharacterDataHandler(parser, [](void*, const XML_Char*, int) {});
  const auto start = std::chrono::steady_clock::now();
  for (size_t at = 0; at < aStream.size(); at += kExpatPiece) {
    const size_t length = std::min(kExpatPiece, aStream.size() - at);
    if (XML_Parse(parser, aStream.data() + at, static_cast<int>(length), XML_FALSE) !=
        XML_STATUS_OK) {
      Fail("bare Expat could not read the stream");
    }
  }
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  XML_ParserFree(parser);
  return seconds;
}

double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  const size_t middle = aValues.size() / 2;
  return aValues.size() % 2 ? aValues[middle] : (aValues[middle - 1] + aValues[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kDefaultStanzas;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : kDefaultRounds;
  // "imservice" alone, for a profiler.
  const bool oursOnly = argc > 3 && std::string(argv[3]) == "imservice";
  if (count == 0 || rounds <= 0) Fail("usage: strophe_bench [stanzas] [rounds] [imservice]");

  std::string stanzas;
  stanzas.reserve(count * kStanzaBytes);
  for (size_t i = 0; i < count; ++i) stanzas += Stanza(i);
  const std::string backlog = stanzas + "</stream:stream>";
  const std::string stream = LoopbackXmppServer::kServerRoot + stanzas;

  // The loopback servers take PLAIN on plain streams, as the host allows.
  NS_SetPlatformSetting("xmpp.allow_cleartext_password", "true");
  nsCOMPtr<nsIModule> module;
  if (NS_FAILED(NSGetModule(nullptr, nullptr, getter_AddRefs(module))) ||
      NS_FAILED(module->RegisterSelf(nullptr, nullptr, nullptr, nullptr))) {
    Fail("the module did not load");
  }
  xmpp_initialize();

  std::vector<double> ours, theirs, expat;
  if (oursOnly) {
    for (int round = 0; round < rounds; ++round) ours.push_back(count / Imservice(backlog, count));
    std::printf("imservice: %.0f stanzas/s\n", Median(ours));
    return 0;
  }
  for (int round = 0; round < rounds; ++round) {
    // Who goes first changes from round to round.
    if (round % 2 == 0) {
      ours.push_back(count / Imservice(backlog, count));
      theirs.push_back(count / Strophe(backlog, count));
    } else {
      theirs.push_back(count / Strophe(backlog, count));
      ours.push_back(count / Imservice(backlog, count));
    }
    expat.push_back(count / BareExpat(stream));
    std::fprintf(stderr, "round %d: imservice %.0f, libstrophe %.0f, bare Expat %.0f stanzas/s\n",
                 round + 1, ours.back(), theirs.back(), expat.back());
  }
  const double our = Median(ours);
  const double their = Median(theirs);
  const double bare = Median(expat);

  std::printf("%zu message stanzas of %zu bytes after PLAIN, bind and session, sent at once;\n",
              count, kStanzaBytes);
  std::printf("medians of %d alternating rounds (Expat %s, libstrophe %s)\n", rounds,
              XML_ExpatVersion(), "0.12");
  std::printf("%-44s %10s %8s %9s\n", "", "stanzas/s", "vs strophe", "of Expat");
  std::printf("%-44s %10.0f %9.2fx %8.1f%%\n", "imservice (module, real transport, observer)", our,
              our / their, 100 * our / bare);
  std::printf("%-44s %10.0f %9.2fx %8.1f%%\n", "libstrophe (its loop, a message handler)", their,
              1.0, 100 * their / bare);
  std::printf("%-44s %10.0f %10s %8.1f%%\n", "bare Expat (triplets, empty handlers)", bare, "",
              100.0);
  std::printf("goal: %.1fx libstrophe %s, %.0f%% of bare Expat %s\n", kGoalVersusStrophe,
              our >= kGoalVersusStrophe * their ? "met" : "NOT MET", 100 * kGoalOfExpat,
              our >= kGoalOfExpat * bare ? "met" : "NOT MET");
  xmpp_shutdown();
  return 0;
}
