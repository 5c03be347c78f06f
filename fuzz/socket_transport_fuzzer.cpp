// The socket over the real platform stack (the socket transport, its TLS
// session and BIO, the input pump), with a hostile server on 127.0.0.1 in
// this process that sends what the input says, piece by piece, with the
// client's loop run to rest between pieces so that its reads see every
// boundary the input chooses. A refusal of bad input is a correct
// outcome; the findings are crashes, sanitizer reports, hangs, and broken
// promises: the observer hears a connection end exactly once and nothing
// after it, the client sends nothing after its stream end, and a run
// leaves no descriptor and no memory behind.
//
// Input: a byte of road choices, a byte of listener choices (those of
// SetListenerChoices; 0x80 there has the owner act from inside an observer
// call, see Run::SetReentry, by one more byte after the next), a byte that
// seeds how the TLS output is cut into TCP pieces (0: whole records), then
// steps, each one byte:
//   1-251  a chunk of that many bytes follows, which the server sends;
//   252    a burst: a byte n, a byte of length and a chunk of that length
//          follow, and the server sends the chunk 1 + 4n times over in one
//          go, so that the client finds far more than one read waiting;
//   0      the server sends the chunk after this byte and starts its side
//          of a TLS handshake right behind it (after <proceed/>, say, or a
//          proxy's reply);
//   253    the server asks for new keys (a TLS 1.3 key update, a TLS 1.2
//          renegotiation);
//   254    the owner sends a stanza;
//   255    the owner disconnects.
// Road choices:
//   0x01     through an HTTP proxy (the server plays the proxy);
//   0x06     how the server ends: 0 close_notify and the end of its sending
//            side, 2 the same without close_notify, 4 a close, 6 a reset;
//   0x08     the proxy's "200" reply comes first, before any step;
//   0x10     the server's stream root comes first, before any step;
//   0x20     the owner answers imIXmppSocketOptions (keep-alive on);
//   0x40     the server speaks TLS 1.2 at the most;
//   0x80     parsers let go of Expat whenever they are between stanzas.
#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "CleartextPasswords.h"
#include "FakeListener.h"
#include "FakeNetwork.h"
#include "FakeObserver.h"
#include "FuzzInput.h"
#include "IdleParsers.h"
#include "ReadableCheck.h"
#include "RunMainLoopUntil.h"
#include "SocketDriver.h"
#include "StepServer.h"
#include "TestCertificates.h"
#include "nsComponentManager.h"
#include "nsIDOMDocument.h"
#include "nsIWeakReference.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {

constexpr char kTrustAnchorsSetting[] = "security.trust_anchors";
constexpr char kMaxStanzaSetting[] = "xmpp.max_stanza_bytes";
constexpr char kFuzzMaxStanzaBytes[] = "2048";

constexpr char kProxyReply[] = "HTTP/1.0 200 Connection established\r\n\r\n";
constexpr char kServerRoot[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
    "xmlns:stream='http://etherx.jabber.org/streams' id='s1' from='example.test' "
    "version='1.0'>";
constexpr char kStreamEnd[] = "</stream:stream>";

constexpr uint8_t kStartTlsAfter = 0;
constexpr uint8_t kBurst = 252;
constexpr uint8_t kRefreshKeys = 253;
constexpr uint8_t kOwnerSends = 254;
constexpr uint8_t kOwnerDisconnects = 255;

// Turns of both sides before the two are taken to be stuck in a loop.
constexpr int kMostTurns = 100000;
// How long the client may take to connect to 127.0.0.1, and to end once
// the server has: far more than either takes, however loaded the machine,
// and less than the time a run may take.
constexpr std::chrono::milliseconds kLongestWait{5000};
// A few descriptors opened once and kept (the symbolizer's pipes, when
// libFuzzer names new functions) are no leak; one per run is.
constexpr long kDescriptorAllowance = 8;
// Caches that fill as inputs come (the parsers' and the DOM's recycled
// memory) are no leak; an allocation kept by every run is.
constexpr long long kAllocationAllowance = 4000;

// The allocations not yet freed (on every thread), counted by the
// allocator's hooks: a run that keeps anything keeps at least one more.
// Bytes would mislead, since the hooks do not always see the same size
// come and go.
std::atomic<long long> sLiveAllocations{0};

void CountMalloc(const volatile void*, size_t) {
  sLiveAllocations.fetch_add(1, std::memory_order_relaxed);
}

void CountFree(const volatile void* aPointer) {
  if (aPointer) sLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
}

[[noreturn]] void Broken(const std::string& aPromise, const std::vector<std::string>& aEvents) {
  std::fprintf(stderr, "broken promise: %s\nevents:\n", aPromise.c_str());
  for (const auto& event : aEvents) std::fprintf(stderr, "  %s\n", event.c_str());
  std::abort();
}

void Require(bool aHolds, const std::string& aPromise, const std::vector<std::string>& aEvents) {
  if (!aHolds) Broken(aPromise, aEvents);
}

long OpenDescriptors() {
  DIR* directory = opendir("/proc/self/fd");
  if (!directory) return 0;
  long count = 0;
  while (readdir(directory)) ++count;
  closedir(directory);
  return count;
}

SSL_CTX* ServerContext(const ServerIdentity& aIdentity, bool aTls12AtMost) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  BIO* chain =
      BIO_new_mem_buf(aIdentity.chainPem.data(), static_cast<int>(aIdentity.chainPem.size()));
  bool ready = context && chain;
  for (bool first = true; ready; first = false) {
    X509* certificate = PEM_read_bio_X509(chain, nullptr, nullptr, nullptr);
    if (!certificate) break;
    ready = first ? SSL_CTX_use_certificate(context, certificate) == 1
                  : SSL_CTX_add0_chain_cert(context, certificate) == 1;
    if (first || !ready) X509_free(certificate);
  }
  BIO_free(chain);
  BIO* key = BIO_new_mem_buf(aIdentity.keyPem.data(), static_cast<int>(aIdentity.keyPem.size()));
  EVP_PKEY* privateKey = key ? PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr) : nullptr;
  ready = ready && privateKey && SSL_CTX_use_PrivateKey(context, privateKey) == 1;
  EVP_PKEY_free(privateKey);
  BIO_free(key);
  if (ready && aTls12AtMost) ready = SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) == 1;
  ERR_clear_error();
  if (!ready) throw std::runtime_error("the fuzz server's TLS context");
  return context;
}

// What every run shares: the server, its TLS contexts, the stanza the
// owner sends, and the figures the leak checks compare.
struct World {
  World()
      : tls(ServerContext(TestCertificates::Get().good, false)),
        tls12(ServerContext(TestCertificates::Get().good, true)) {
    NS_SetPlatformSetting(kTrustAnchorsSetting, TestCertificates::Get().caFile);
    NS_SetPlatformSetting(kMaxStanzaSetting, kFuzzMaxStanzaBytes);
    // The server on loopback takes PLAIN on plain streams too, as old ones
    // do; the refusal itself is the socket_input fuzzer's.
    NS_SetPlatformSetting(ScopedCleartextPasswords::kSetting, "true");
    nsCOMPtr<nsIDOMDOMImplementation> dom =
        do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID);
    nsCOMPtr<nsIDOMDocument> document;
    if (dom && NS_SUCCEEDED(dom->CreateDocument(u"", u"", nullptr, getter_AddRefs(document)))) {
      document->CreateElementNS(u"jabber:client", u"message", getter_AddRefs(message));
    }
  }

  StepServer server;
  SSL_CTX* const tls;
  SSL_CTX* const tls12;
  nsCOMPtr<nsIDOMElement> message;
  std::optional<long> descriptors;
  long long allocationsKept = 0;
};

// Both sides take turns until neither moves.
void Settle(StepServer& aServer, const std::vector<std::string>& aEvents) {
  for (int turn = 0; turn < kMostTurns; ++turn) {
    const size_t ran = NS_ProcessPendingEvents();
    const bool moved = aServer.Turn();
    if (ran == 0 && !moved) return;
  }
  Broken("the client and the server settle", aEvents);
}

class Run {
 public:
  Run(World& aWorld, uint8_t aRoad, uint8_t aChoices)
      : mWorld(aWorld), mServer(aWorld.server), mRoad(aRoad) {
    mListener->domain = TestCertificates::kServerName;
    SetListenerChoices(*mListener, aChoices);
    if (aRoad & 0x01) {
      mListener->server = "xmpp.example.test";
      mListener->serverPort = 5222;
      mListener->proxyInfo = new FakeProxyInfo("http", "127.0.0.1", mServer.Port());
    } else {
      mListener->server = "127.0.0.1";
      mListener->serverPort = mServer.Port();
    }
    if (aRoad & 0x20) {
      mListener->answersOptions = true;
      mListener->keepAliveInterval = 60;
      mListener->keepAliveTimeout = 20;
    }
    mObserver->onEvent = [this](const std::string&) {
      Require(mCloses == 0, "nothing is heard after STATUS_CLOSED", mObserver->events);
      if (mObserver->events.back() == "state 0") ++mCloses;
      if (mReentry && mObserver->events.size() == (*mReentry & 0x3F) + 1u)
        ActInside(*mReentry >> 6);
    };
  }

  // The owner acts from inside the observer's call that hears event
  // number `aReentry & 0x3F`: it disconnects, sends, does both, or lets go
  // of the socket (by `aReentry >> 6`).
  void SetReentry(uint8_t aReentry) { mReentry = aReentry; }

  ~Run() { mObserver->onEvent = nullptr; }

  const std::vector<std::string>& Events() const { return mObserver->events; }
  // Closed, or let go of (the close is then no longer the owner's to hear).
  bool Closed() const { return mCloses > 0 || mReleased; }

  void Play(FuzzInput& aInput) {
    const bool proxy = mRoad & 0x01;
    const bool ssl = mListener->useSSL;
    // TLS from the first byte: the client's first bytes are its hello.
    if (ssl && !proxy) mServer.StartTls(Context());
    if (NS_FAILED(mSocket->Open(mListener, mObserver))) return;
    mConnecting = NS_SUCCEEDED(mSocket->Connect());
    if (!mConnecting) return;
    // The address is resolved on the resolver's own thread: until the
    // connection is there, a quiet loop is no rest.
    RunMainLoopUntil(
        [this] {
          mServer.Turn();
          return mServer.Connected() || Closed();
        },
        kLongestWait);
    Require(mServer.Connected() || Closed(), "the client connects to the server", Events());
    Settle(mServer, Events());
    if (proxy && (mRoad & 0x08)) SendThenMaybeTls(kProxyReply, ssl);
    if (mRoad & 0x10) SendThenMaybeTls(kServerRoot, false);
    while (!aInput.Empty() && !(Closed() && mServer.ClientEnded())) {
      const uint8_t step = aInput.TakeByte();
      switch (step) {
        case kStartTlsAfter: {
          const uint8_t length = aInput.TakeByte();
          SendThenMaybeTls(aInput.Take(length), true);
          break;
        }
        case kBurst: {
          const size_t times = 1 + 4 * size_t{aInput.TakeByte()};
          const uint8_t length = aInput.TakeByte();
          const std::string_view piece = aInput.Take(length);
          std::string burst;
          burst.reserve(piece.size() * times);
          for (size_t i = 0; i < times; ++i) burst += piece;
          mServer.Send(burst);
          break;
        }
        case kRefreshKeys:
          mServer.RefreshKeys();
          break;
        case kOwnerSends:
          if (mSocket && mWorld.message) mSocket->Send(mWorld.message, ELEMENT_KIND_TOP_LEVEL);
          break;
        case kOwnerDisconnects:
          if (mSocket) mSocket->Disconnect();
          break;
        default:
          mServer.Send(aInput.Take(step));
          break;
      }
      Settle(mServer, Events());
    }
  }

  void ActInside(int aAction) {
    if (!mSocket) return;
    switch (aAction) {
      case 0:
        mSocket->Disconnect();
        break;
      case 1:
        if (mWorld.message) mSocket->Send(mWorld.message, ELEMENT_KIND_TOP_LEVEL);
        break;
      case 2:
        mSocket->Disconnect();
        if (mWorld.message) mSocket->Send(mWorld.message, ELEMENT_KIND_TOP_LEVEL);
        break;
      default: {
        // The socket may live on until the notification under way returns,
        // and the owner hears it until then; after that it must go.
        nsCOMPtr<nsISupportsWeakReference> weak =
            do_QueryInterface<nsISupportsWeakReference>(static_cast<imIXmppSocket*>(mSocket.get()));
        if (weak) weak->GetWeakReference(getter_AddRefs(mReleasedSocket));
        mReleased = true;
        mSocket = nullptr;
        break;
      }
    }
  }

  // The server ends the connection as the road says, and the socket must
  // close.
  void End() {
    if (!mConnecting) return;
    switch (mRoad & 0x06) {
      case 0:
      case 2:
        if ((mRoad & 0x06) == 0) mServer.SendCloseNotify();
        Settle(mServer, Events());
        mServer.ShutdownSending();
        break;
      default:
        mServer.Close(mRoad & 0x04 && mRoad & 0x02);
        break;
    }
    // The server's turns are taken in the loop's slices too: the client's
    // end may reach it after the loop has nothing left to run.
    RunMainLoopUntil(
        [this] {
          Settle(mServer, Events());
          return Closed() && (mServer.ClientEnded() || !mServer.Connected());
        },
        kLongestWait);
    Require(Closed(), "the socket closes once the server has ended", Events());
    Require(mServer.ClientEnded() || !mServer.Connected(), "the client's end reaches the server",
            Events());
    mServer.Close(false);
  }

  void CheckEvents() const {
    const auto& events = Events();
    if (!mConnecting) {
      Require(events.empty() || events.back() == "state 0", "a failed Connect says nothing",
              events);
      return;
    }
    const auto count = [&](const std::string& aPrefix) {
      return std::count_if(events.begin(), events.end(), [&](const std::string& aEvent) {
        return aEvent.rfind(aPrefix, 0) == 0;
      });
    };
    // An owner that let go hears no more, so its connection's end is not
    // heard.
    if (!mReleased) {
      Require(!events.empty() && events.back() == "state 0", "STATUS_CLOSED comes last", events);
      Require(count("state 0") == 1, "STATUS_CLOSED comes once", events);
      Require(count("disconnected ") == 1, "OnDisconnected comes once", events);
      Require(events.size() >= 2 && events[events.size() - 2].rfind("disconnected ", 0) == 0,
              "OnDisconnected comes right before STATUS_CLOSED", events);
    }
    // The owner's Disconnect, a failure or the server's stream end: from
    // STATUS_DISCONNECTED on the socket itself neither fails nor sends.
    const auto disconnected = std::find(events.begin(), events.end(), "state 9");
    for (auto later = disconnected; later != events.end(); ++later) {
      const bool itself = (later->rfind("sent ", 0) == 0 &&
                           later->compare(later->size() - 9, 9, " internal") == 0) ||
                          later->rfind("error ", 0) == 0 || *later == "ready" ||
                          later->rfind("resource ", 0) == 0;
      Require(!itself, "the socket is quiet after STATUS_DISCONNECTED (" + *later + ")", events);
    }
    for (const std::string& event : events) {
      if (event.rfind("detail ", 0) == 0) {
        Require(IsReadableLine(event), "a failure's words are one line of UTF-8", events);
      }
    }
    Require(count("error ") <= 1, "a connection fails once at the most", events);
    Require(count("ready") <= 1, "a connection is ready once at the most", events);
    // After a failure only its detail, the stream end and the connection's
    // end follow.
    const auto failure = std::find_if(events.begin(), events.end(), [](const std::string& aEvent) {
      return aEvent.rfind("error ", 0) == 0;
    });
    for (auto later = failure == events.end() ? failure : failure + 1; later != events.end();
         ++later) {
      // The owner's own stanzas are the owner's affair.
      const bool owners =
          later->rfind("sent ", 0) == 0 && later->compare(later->size() - 5, 5, " send") == 0;
      const bool allowed = later->rfind("detail ", 0) == 0 || *later == "state 9" ||
                           later->rfind("disconnected ", 0) == 0 || *later == "state 0" ||
                           *later == "sent 2 stream:stream internal" || owners;
      Require(allowed, "nothing but the end follows a failure (" + *later + ")", events);
    }
  }

  void CheckWire() const {
    const std::string& sent = mServer.Received();
    const size_t end = sent.find(kStreamEnd);
    Require(end == std::string::npos || end + sizeof kStreamEnd - 1 == sent.size(),
            "the client sends nothing after its stream end", Events());
  }

  // The owner lets go; nothing more may be heard.
  void Release() {
    if (mReleasedSocket) {
      nsCOMPtr<imIXmppSocket> alive = do_QueryReferent<imIXmppSocket>(mReleasedSocket);
      Require(!alive, "a socket the owner let go of goes once its connection has ended", Events());
    }
    const size_t heard = Events().size();
    mSocket = nullptr;
    Settle(mServer, Events());
    Require(Events().size() == heard, "letting go of a closed socket says nothing", Events());
  }

 private:
  SSL_CTX* Context() const { return (mRoad & 0x40) ? mWorld.tls12 : mWorld.tls; }

  // Sends `aBytes`; with `aTls` the server's TLS starts right behind them,
  // before the client's answer is read. A client that does not start TLS
  // then leaves the server waiting: it goes on in the clear.
  void SendThenMaybeTls(std::string_view aBytes, bool aTls) {
    mServer.Send(aBytes);
    if (!aTls || mServer.TlsUp()) {
      Settle(mServer, Events());
      return;
    }
    mServer.StartTls(Context());
    Settle(mServer, Events());
    if (mServer.TlsHandshaking()) mServer.AbandonTls();
  }

  World& mWorld;
  StepServer& mServer;
  const uint8_t mRoad;
  nsCOMPtr<FakeListener> mListener = new FakeListener;
  nsCOMPtr<FakeObserver> mObserver = new FakeObserver;
  nsCOMPtr<imXmppSocket> mSocket = new imXmppSocket;
  bool mConnecting = false;
  int mCloses = 0;
  std::optional<uint8_t> mReentry;
  bool mReleased = false;
  nsCOMPtr<nsIWeakReference> mReleasedSocket;
};

// One run of `aInput`, with every check of the run itself.
void PlayOnce(World& aWorld, FuzzInput& aInput) {
  const uint8_t road = aInput.TakeByte();
  const uint8_t choices = aInput.TakeByte();
  const uint8_t cutSeed = aInput.TakeByte();
  {
    std::optional<IdleParsersAtOnce> idle;
    if (road & 0x80) idle.emplace();
    aWorld.server.Reset(cutSeed);
    Run run(aWorld, road, choices);
    if (choices & 0x80) run.SetReentry(aInput.TakeByte());
    run.Play(aInput);
    run.End();
    run.CheckEvents();
    run.CheckWire();
    run.Release();
    // For checking what a seed reaches.
    if (std::getenv("IM_FUZZ_SHOW_EVENTS")) {
      for (const auto& event : run.Events()) std::fprintf(stderr, "  %s\n", event.c_str());
      std::fprintf(stderr, "the client sent: %s\n", aWorld.server.Received().c_str());
    }
  }
  Settle(aWorld.server, {});
}

// What the process keeps once it has spoken TLS (the client's context and
// trust anchors, the library's caches) is made before anything is counted.
World& MakeWorld() {
  auto* world = new World;
  for (const uint8_t road : {0x00, 0x40}) {
    const uint8_t tlsHandshakeOnly[] = {road, 0x20, 0};
    FuzzInput input(tlsHandshakeOnly, sizeof tlsHandshakeOnly);
    PlayOnce(*world, input);
  }
  __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree);
  world->descriptors = OpenDescriptors();
  return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  static World& world = MakeWorld();
  const long long allocationsBefore = sLiveAllocations.load();
  FuzzInput input(aData, aSize);
  PlayOnce(world, input);

  const long descriptors = OpenDescriptors();
  Require(descriptors <= *world.descriptors + kDescriptorAllowance,
          "runs leave no descriptor open (" + std::to_string(descriptors) + " open, " +
              std::to_string(*world.descriptors) + " at the start)",
          {});
  world.allocationsKept += sLiveAllocations.load() - allocationsBefore;
  Require(
      world.allocationsKept <= kAllocationAllowance,
      "runs keep no memory (" + std::to_string(world.allocationsKept) + " allocations kept in all)",
      {});
  return 0;
}
