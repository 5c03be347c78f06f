#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SocketHarness.h"
#include "nsIContentSerializer.h"
#include "nsIDOMDocument.h"

namespace {

using Events = std::vector<std::string>;

// The states a socket goes through, as its owner sees them.
enum class State { Created, OpenIdle, LookingUp, Connecting, Connected, Closing, StoppedIdle };

const char* Name(State aState) {
  switch (aState) {
    case State::Created:
      return "created";
    case State::OpenIdle:
      return "open, idle";
    case State::LookingUp:
      return "looking up";
    case State::Connecting:
      return "connecting";
    case State::Connected:
      return "connected";
    case State::Closing:
      return "closing";
    case State::StoppedIdle:
      return "idle after the stop";
  }
  return "?";
}

// Brings the socket into `aState` and forgets what was asked, heard and
// written on the way.
void Enter(SocketHarness& h, State aState) {
  switch (aState) {
    case State::Created:
      return;
    case State::OpenIdle:
      ASSERT_EQ(NS_OK, h.Open());
      break;
    case State::LookingUp:
      ASSERT_EQ(NS_OK, h.Open());
      ASSERT_EQ(NS_OK, h.socket->Connect());
      ASSERT_EQ(1u, h.network.dns->lookups.size());
      break;
    case State::Connecting:
      h.listener->server = "xmpp.example.com";
      ASSERT_EQ(NS_OK, h.Open());
      ASSERT_EQ(NS_OK, h.socket->Connect());
      break;
    case State::Connected:
      ASSERT_EQ(NS_OK, h.Connected());
      break;
    case State::Closing:
      ASSERT_EQ(NS_OK, h.Connected());
      ASSERT_EQ(NS_OK, h.socket->Disconnect());
      break;
    case State::StoppedIdle:
      ASSERT_EQ(NS_OK, h.Connected());
      h.Pump()->Stop(NS_OK);
      break;
  }
  h.observer->events.clear();
  h.listener->asked.clear();
  if (h.Transport()) h.TakeWritten();
}

// An element that belongs to no socket, so that even a socket that was never
// opened can be handed one.
nsCOMPtr<nsIDOMElement> MakeMessage() {
  nsCOMPtr<nsIDOMDOMImplementation> implementation =
      do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID);
  nsCOMPtr<nsIDOMDocument> document;
  implementation->CreateDocument(nsString(), nsString(), nullptr, getter_AddRefs(document));
  nsCOMPtr<nsIDOMElement> message;
  document->CreateElementNS(u"jabber:client", u"message", getter_AddRefs(message));
  message->SetAttribute(u"to", u"bob@example.com");
  return message;
}

class FakeSecurityCallbacks final : public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  nsresult GetInterface(const nsIID&, void** aResult) override {
    *aResult = nullptr;
    return NS_ERROR_NO_INTERFACE;
  }

 private:
  ~FakeSecurityCallbacks() override = default;
};
NS_IMPL_ISUPPORTS(FakeSecurityCallbacks, nsIInterfaceRequestor)

PRBool Flag(nsresult (imXmppSocket::*aGetter)(PRBool*), imXmppSocket* aSocket) {
  PRBool value = 2;
  EXPECT_EQ(NS_OK, (aSocket->*aGetter)(&value));
  return value;
}

TEST(SocketLifecycleOpen, SecondOpenIsRefusedAndKeepsTheFirstCallbacks) {
  SocketHarness h;
  ASSERT_EQ(NS_OK, h.Open());
  nsCOMPtr<FakeListener> otherListener = new FakeListener;
  nsCOMPtr<FakeObserver> otherObserver = new FakeObserver;

  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, h.socket->Open(otherListener, otherObserver));

  EXPECT_TRUE(h.observer->events.empty());
  ASSERT_EQ(NS_OK, h.Connected());
  EXPECT_FALSE(h.listener->asked.empty());
  EXPECT_FALSE(h.observer->events.empty());
  EXPECT_TRUE(otherListener->asked.empty());
  EXPECT_TRUE(otherObserver->events.empty());
}

TEST(SocketLifecycleOpen, MissingCallbackIsRefusedAndNothingStored) {
  struct Row {
    const char* name;
    bool withListener;
    bool withObserver;
  };
  const Row rows[] = {
      {"neither", false, false},
      {"no observer", true, false},
      {"no listener", false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;

    EXPECT_EQ(NS_ERROR_NULL_POINTER, h.socket->Open(row.withListener ? h.listener.get() : nullptr,
                                                    row.withObserver ? h.observer.get() : nullptr));

    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Connect());
    EXPECT_TRUE(h.listener->asked.empty());
    EXPECT_TRUE(h.observer->events.empty());
    EXPECT_EQ(NS_OK, h.Open());
  }
}

TEST(SocketLifecycleOpen, FailedOpenCanBeRetried) {
  struct Row {
    const char* name;
    std::function<std::unique_ptr<nsComponentOverride>()> makeUnknown;
  };
  const Row rows[] = {
      {"crypto hash",
       [] {
         return std::make_unique<nsComponentOverride>(NS_CRYPTO_HASH_CONTRACTID,
                                                      static_cast<nsFactoryConstructor>(nullptr));
       }},
      {"DOM implementation",
       [] {
         return std::make_unique<nsComponentOverride>(NS_DOM_IMPLEMENTATION_CID,
                                                      static_cast<nsFactoryConstructor>(nullptr));
       }},
      {"content serializer",
       [] {
         return std::make_unique<nsComponentOverride>(NS_CONTENTSERIALIZER_XML_CONTRACTID,
                                                      static_cast<nsFactoryConstructor>(nullptr));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    nsCOMPtr<FakeListener> firstListener = new FakeListener;
    {
      std::unique_ptr<nsComponentOverride> unknown = row.makeUnknown();
      EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, h.socket->Open(firstListener, h.observer));
    }
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Connect());

    ASSERT_EQ(NS_OK, h.Connected());

    EXPECT_TRUE(firstListener->asked.empty());
    EXPECT_TRUE(h.TakeWritten().starts_with("<?xml version=\"1.0\"?><stream:stream "));
    EXPECT_EQ((Events{"state 4", "sent 1 stream:stream internal"}), h.observer->events);
  }
}

TEST(SocketLifecycleConnect, ResultInEveryState) {
  struct Row {
    State state;
    nsresult result;
  };
  const Row rows[] = {
      {State::Created, NS_ERROR_NOT_INITIALIZED},
      {State::OpenIdle, NS_OK},
      {State::LookingUp, IM_ERROR_CONNECT_IN_PROGRESS},
      {State::Connecting, IM_ERROR_CONNECT_IN_PROGRESS},
      {State::Connected, IM_ERROR_ALREADY_CONNECTED},
      {State::Closing, IM_ERROR_ALREADY_CONNECTED},
      {State::StoppedIdle, NS_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row.state));
    SocketHarness h;
    Enter(h, row.state);
    const size_t lookups = h.network.dns->lookups.size();
    const size_t transports = h.network.transportService->created.size();

    EXPECT_EQ(row.result, h.socket->Connect());

    EXPECT_TRUE(h.observer->events.empty());
    if (NS_FAILED(row.result)) {
      EXPECT_TRUE(h.listener->asked.empty());
      EXPECT_EQ(lookups, h.network.dns->lookups.size());
      EXPECT_EQ(transports, h.network.transportService->created.size());
    } else {
      EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
    }
  }
}

TEST(SocketLifecycleDisconnect, ResultInEveryState) {
  struct Row {
    State state;
    nsresult result;
    // What Disconnect writes: the stream end only for a stream that was
    // opened, since before the connection it would be the server's first
    // bytes.
    const char* written;
  };
  const Row rows[] = {
      {State::Created, NS_ERROR_NOT_INITIALIZED, ""},
      {State::OpenIdle, NS_ERROR_NOT_INITIALIZED, ""},
      {State::LookingUp, NS_ERROR_NOT_INITIALIZED, ""},
      {State::Connecting, NS_OK, ""},
      {State::Connected, NS_OK, "</stream:stream>"},
      {State::Closing, NS_BASE_STREAM_CLOSED, ""},
      {State::StoppedIdle, NS_ERROR_NOT_INITIALIZED, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row.state));
    SocketHarness h;
    Enter(h, row.state);
    if (h.Transport()) h.TakeWritten();

    EXPECT_EQ(row.result, h.socket->Disconnect());
    if (h.Transport()) {
      EXPECT_EQ(row.written, h.TakeWritten());
    }

    if (NS_FAILED(row.result)) {
      EXPECT_TRUE(h.observer->events.empty());
    } else {
      ASSERT_FALSE(h.observer->events.empty());
      EXPECT_EQ("state 9", h.observer->events.back());
      EXPECT_TRUE(h.Transport()->input->closed);
      EXPECT_TRUE(h.Transport()->output->closed);
    }
  }
}

TEST(SocketLifecycleDisconnect, ConnectedSocketClosesThenHearsTheStop) {
  SocketHarness h;
  Enter(h, State::Connected);

  ASSERT_EQ(NS_OK, h.socket->Disconnect());

  EXPECT_EQ("</stream:stream>", h.TakeWritten());
  EXPECT_EQ((Events{"sent 2 stream:stream internal", "state 9"}), h.observer->Take());
  EXPECT_TRUE(h.Transport()->output->closed);
  EXPECT_TRUE(h.Transport()->input->closed);
  EXPECT_EQ(PR_TRUE, Flag(&imXmppSocket::GetConnected, h.socket));

  EXPECT_EQ(NS_BASE_STREAM_CLOSED, h.socket->Disconnect());
  EXPECT_TRUE(h.observer->events.empty());
  EXPECT_EQ(PR_TRUE, Flag(&imXmppSocket::GetConnected, h.socket));

  h.Pump()->Stop(NS_BASE_STREAM_CLOSED);

  EXPECT_EQ((Events{"disconnected 0x80470002", "state 0"}), h.observer->Take());
  EXPECT_EQ(PR_FALSE, Flag(&imXmppSocket::GetConnected, h.socket));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());
}

TEST(SocketLifecycleDisconnect, LookupGoesOnAfterADisconnect) {
  SocketHarness h;
  Enter(h, State::LookingUp);

  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->Disconnect());

  nsCOMPtr<FakeDNSRecord> record = new FakeDNSRecord("xmpp.example.net:5222");
  EXPECT_EQ(NS_OK, h.network.dns->lookups[0].listener->OnLookupComplete(nullptr, record, NS_OK));
  ASSERT_NE(nullptr, h.Transport());
  EXPECT_EQ("xmpp.example.net", h.Transport()->host);
  EXPECT_EQ(IM_ERROR_CONNECT_IN_PROGRESS, h.socket->Connect());
  EXPECT_TRUE(h.observer->events.empty());
}

TEST(SocketLifecycleSend, ResultInEveryState) {
  struct Row {
    State state;
    nsresult result;
    Events events;
  };
  const Row rows[] = {
      {State::Created, IM_ERROR_NOT_CONNECTED, {}},
      {State::OpenIdle, IM_ERROR_NOT_CONNECTED, {}},
      {State::LookingUp, IM_ERROR_NOT_CONNECTED, {}},
      {State::Connecting, IM_ERROR_NOT_CONNECTED, {}},
      {State::Connected, NS_OK, {"sent 3 message send"}},
      // Still counted as connected: the write to the closed stream fails.
      {State::Closing, NS_BASE_STREAM_CLOSED, {"sent 3 message send"}},
      {State::StoppedIdle, IM_ERROR_NOT_CONNECTED, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row.state));
    SocketHarness h;
    Enter(h, row.state);
    nsCOMPtr<nsIDOMElement> message = MakeMessage();

    EXPECT_EQ(row.result, h.socket->Send(message, ELEMENT_KIND_TOP_LEVEL));

    EXPECT_EQ(row.events, h.observer->events);
    if (!h.Transport()) continue;
    const std::string written = h.TakeWritten();
    if (row.result == NS_OK) {
      EXPECT_TRUE(written.starts_with("<message")) << written;
      EXPECT_NE(std::string::npos, written.find("to=\"bob@example.com\"")) << written;
    } else {
      EXPECT_EQ("", written);
    }
  }
}

TEST(SocketLifecycleSend, NullElementIsRefusedAfterTheObserverHearsIt) {
  SocketHarness h;
  Enter(h, State::Connected);

  EXPECT_EQ(NS_ERROR_INVALID_ARG, h.socket->Send(nullptr, ELEMENT_KIND_TOP_LEVEL));

  EXPECT_EQ((Events{"sent 3 (null) send"}), h.observer->events);
  EXPECT_EQ("", h.TakeWritten());
}

TEST(SocketLifecycleDestruction, OwnerHearsNothingAndTheWeakReferenceIsCleared) {
  struct Row {
    State state;
    const char* written;
    // The socket still holds the transport's streams.
    bool holdsStreams;
  };
  const Row rows[] = {
      {State::Created, "", false},
      {State::OpenIdle, "", false},
      {State::Connected, "</stream:stream>", true},
      {State::Closing, "", true},
      {State::StoppedIdle, "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Name(row.state));
    SocketHarness h;
    Enter(h, row.state);
    nsCOMPtr<nsIWeakReference> weak;
    ASSERT_EQ(NS_OK, h.socket->GetWeakReference(getter_AddRefs(weak)));
    ASSERT_NE(nullptr, do_QueryReferent<imIXmppSocket>(weak).get());
    // The streams the socket still holds are closed as it goes.
    nsCOMPtr<FakeTransport> held = row.holdsStreams ? h.Transport() : nullptr;
    nsCOMPtr<FakeTransport> last = h.Transport();

    h.socket = nullptr;

    nsresult rv = NS_OK;
    EXPECT_EQ(nullptr, do_QueryReferent<imIXmppSocket>(weak, &rv).get());
    EXPECT_EQ(NS_ERROR_NULL_POINTER, rv);
    EXPECT_TRUE(h.observer->events.empty());
    if (last) {
      EXPECT_EQ(row.written, last->output->written);
    }
    if (held) {
      EXPECT_TRUE(held->input->closed);
      EXPECT_TRUE(held->output->closed);
    }
  }
}

// An owner may let go of the socket from inside an observer call made by
// the owner's own Send or Disconnect: the call finishes on a live socket,
// which then goes, closing the stream as a socket let go of does.
TEST(SocketLifecycleDestruction, OwnerLettingGoInsideItsOwnCall) {
  struct Row {
    const char* name;
    const char* releasingEvent;
    std::function<nsresult(imXmppSocket*, nsIDOMElement*)> call;
  };
  const Row rows[] = {
      {"Send", "sent 3 message send",
       [](imXmppSocket* aSocket, nsIDOMElement* aElement) { return aSocket->Send(aElement, 3); }},
      {"Disconnect", "sent 2 stream:stream internal",
       [](imXmppSocket* aSocket, nsIDOMElement*) { return aSocket->Disconnect(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SocketHarness h;
    ASSERT_EQ(NS_OK, h.Connected());
    h.TakeWritten();
    nsCOMPtr<nsIDOMElement> message;
    ASSERT_EQ(NS_OK, h.socket->Document()->CreateElementNS(u"jabber:client", u"message",
                                                           getter_AddRefs(message)));
    nsCOMPtr<nsIWeakReference> weak;
    ASSERT_EQ(NS_OK, h.socket->GetWeakReference(getter_AddRefs(weak)));
    h.observer->onEvent = [&](const std::string& aEvent) {
      if (aEvent == row.releasingEvent) h.socket = nullptr;
    };
    nsCOMPtr<FakeTransport> transport = h.Transport();
    imXmppSocket* const socket = h.socket;

    EXPECT_EQ(NS_OK, row.call(socket, message));
    h.observer->onEvent = nullptr;

    EXPECT_EQ(nullptr, do_QueryReferent<imIXmppSocket>(weak).get());
    EXPECT_TRUE(transport->output->written.ends_with("</stream:stream>"))
        << transport->output->written;
    EXPECT_TRUE(transport->output->closed);
  }
}

TEST(SocketLifecycleFlags, NegotiationFlagsAreReportedAsZeroOrOne) {
  SocketHarness h;
  h.listener->useTLS = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Open());
  EXPECT_EQ(PR_FALSE, Flag(&imXmppSocket::GetTlsStarted, h.socket));
  EXPECT_EQ(PR_FALSE, Flag(&imXmppSocket::GetXmpp10Stream, h.socket));

  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));
  EXPECT_EQ(PR_FALSE, Flag(&imXmppSocket::GetTlsStarted, h.socket));
  EXPECT_EQ(PR_TRUE, Flag(&imXmppSocket::GetXmpp10Stream, h.socket));
  ASSERT_EQ(NS_OK,
            h.Deliver("<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                      "</stream:features><proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"));
  EXPECT_EQ(PR_TRUE, Flag(&imXmppSocket::GetTlsStarted, h.socket));
}

TEST(SocketLifecycleFlags, SslConnectionHasNotStartedTls) {
  SocketHarness h;
  h.listener->useSSL = PR_TRUE;
  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ(NS_OK, h.Deliver(SocketHarness::kServerHeader));

  EXPECT_EQ((std::vector<std::string>{"ssl"}), h.Transport()->types);
  EXPECT_EQ(PR_FALSE, Flag(&imXmppSocket::GetTlsStarted, h.socket));
  EXPECT_EQ(PR_TRUE, Flag(&imXmppSocket::GetXmpp10Stream, h.socket));
}

TEST(SocketLifecycleSecurityCallbacks, TakeEffectAtTheNextTransportOnly) {
  SocketHarness h;
  nsCOMPtr<nsIInterfaceRequestor> callbacks = new FakeSecurityCallbacks;
  nsCOMPtr<nsIInterfaceRequestor> got;
  ASSERT_EQ(NS_OK, h.socket->GetSecurityCallbacks(getter_AddRefs(got)));
  EXPECT_EQ(nullptr, got.get());

  ASSERT_EQ(NS_OK, h.Connected());
  ASSERT_EQ(NS_OK, h.socket->SetSecurityCallbacks(callbacks));
  ASSERT_EQ(NS_OK, h.socket->GetSecurityCallbacks(getter_AddRefs(got)));
  EXPECT_EQ(callbacks.get(), got.get());
  EXPECT_EQ(nullptr, h.Transport()->securityCallbacks.get());

  h.Pump()->Stop(NS_OK);
  ASSERT_EQ(NS_OK, h.socket->Connect());
  EXPECT_EQ(callbacks.get(), h.Transport()->securityCallbacks.get());

  ASSERT_EQ(NS_OK, h.socket->SetSecurityCallbacks(nullptr));
  EXPECT_EQ(callbacks.get(), h.Transport()->securityCallbacks.get());
  ASSERT_EQ(NS_OK, h.socket->GetSecurityCallbacks(getter_AddRefs(got)));
  EXPECT_EQ(nullptr, got.get());
  h.Pump()->Stop(NS_OK);
  ASSERT_EQ(NS_OK, h.socket->Connect());
  EXPECT_EQ(nullptr, h.Transport()->securityCallbacks.get());
}

PRNetAddr Inet(const uint8_t (&aBytes)[4]) {
  PRNetAddr address{};
  address.inet.family = PR_AF_INET;
  std::memcpy(&address.inet.ip, aBytes, 4);
  return address;
}

PRNetAddr Inet6(const uint8_t (&aBytes)[16]) {
  PRNetAddr address{};
  address.ipv6.family = PR_AF_INET6;
  std::memcpy(address.ipv6.ip.pr_s6_addr, aBytes, 16);
  return address;
}

TEST(SocketLifecycleAddress, TextFormOfBothAddresses) {
  struct Row {
    const char* name;
    PRNetAddr address;
    nsresult failure;
    nsresult result;
    const char* text;
  };
  const Row rows[] = {
      {"IPv4", Inet({192, 168, 0, 1}), NS_OK, NS_OK, "192.168.0.1"},
      {"widest IPv4", Inet({255, 255, 255, 255}), NS_OK, NS_OK, "255.255.255.255"},
      {"IPv6", Inet6({0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), NS_OK, NS_OK,
       "2001:db8:0:0:0:0:0:1"},
      {"widest IPv6",
       Inet6({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
              0xff, 0xff}),
       NS_OK, NS_OK, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
      {"other family",
       [] {
         PRNetAddr address{};
         address.raw.family = PR_AF_LOCAL;
         return address;
       }(),
       NS_OK, NS_OK, ""},
      {"transport failure", Inet({10, 0, 0, 1}), NS_ERROR_NOT_CONNECTED, NS_ERROR_NOT_CONNECTED,
       "untouched"},
  };
  for (const bool peer : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(peer ? "peer " : "local ") + row.name);
      SocketHarness h;
      Enter(h, State::Connected);
      // The other end gets an address of its own, so a mix-up shows.
      (peer ? h.Transport()->peer : h.Transport()->self) = row.address;
      (peer ? h.Transport()->self : h.Transport()->peer) = Inet({127, 0, 0, 9});
      h.Transport()->addressFailure = row.failure;
      nsCString text = "untouched";

      EXPECT_EQ(row.result,
                peer ? h.socket->GetPeerAddress(text) : h.socket->GetLocalAddress(text));

      EXPECT_EQ(row.text, text);
    }
  }
}

TEST(SocketLifecycleAddress, NoTransportNoAddress) {
  for (const State state :
       {State::Created, State::OpenIdle, State::LookingUp, State::StoppedIdle}) {
    SCOPED_TRACE(Name(state));
    SocketHarness h;
    Enter(h, state);
    nsCString text = "untouched";

    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->GetPeerAddress(text));
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h.socket->GetLocalAddress(text));

    EXPECT_EQ("untouched", text);
  }
}

// The transport's status events are queued on the main loop: one queued
// before an owner's Disconnect arrives after it. The owner, told
// STATUS_DISCONNECTED already, must not then hear that the connection is
// being made or has been made.
TEST(StatusAfterDisconnect, QueuedStatusOfACancelledConnectionIsNotReported) {
  const nsresult statuses[] = {NS_NET_STATUS_RESOLVING_HOST, NS_NET_STATUS_CONNECTING_TO,
                               NS_NET_STATUS_CONNECTED_TO};
  for (const nsresult status : statuses) {
    SCOPED_TRACE(testing::Message() << "status " << HexCode(status));
    SocketHarness h;
    h.listener->server = "xmpp.example.com";
    ASSERT_EQ(NS_OK, h.Open());
    ASSERT_EQ(NS_OK, h.socket->Connect());
    ASSERT_EQ(NS_OK, h.socket->Disconnect());

    h.Transport()->Report(status);

    EXPECT_EQ(std::vector<std::string>{"state 9"}, h.observer->events);
    EXPECT_EQ("", h.TakeWritten());
  }
}

}  // namespace
