#include "SocketDriver.h"

#include <cstdlib>

#include "ReadableCheck.h"
#include "nsComponentManager.h"
#include "nsIDOMDocument.h"
#include "nsPlatformSettings.h"
#include "xmpp/imXmppSocket.h"

namespace {
// Small enough for the fuzzer to reach with short inputs.
constexpr char kMaxStanzaSetting[] = "xmpp.max_stanza_bytes";
constexpr char kFuzzMaxStanzaBytes[] = "2048";
constexpr uint16_t kTopLevel = 3;

// Whether `aElement` restarts the stream when it is taken: the consent to
// TLS or the SASL success.
bool Restarts(nsIDOMElement* aElement) {
  nsString namespaceURI;
  nsString localName;
  aElement->GetNamespaceURI(namespaceURI);
  aElement->GetLocalName(localName);
  return (namespaceURI == u"urn:ietf:params:xml:ns:xmpp-tls" && localName == u"proceed") ||
         (namespaceURI == u"urn:ietf:params:xml:ns:xmpp-sasl" && localName == u"success");
}

// Once the owner has heard an element that restarts the stream, it hears
// no stanza before the new stream's root: what the old stream brings after
// it belongs to no stream (one that came out of turn ends the connection).
bool NoStanzaBetweenStreams(const FakeObserver& aObserver) {
  bool betweenStreams = false;
  size_t element = 0;
  for (const std::string& event : aObserver.events) {
    if (!event.starts_with("received ")) continue;
    if (element >= aObserver.received.size()) return false;
    nsIDOMElement* received = aObserver.received[element++];
    if (event.starts_with("received 1 ")) {
      betweenStreams = false;
    } else if (event.starts_with("received 3 ")) {
      if (betweenStreams) return false;
      betweenStreams = Restarts(received);
    }
  }
  return true;
}
}  // namespace

void SetListenerChoices(FakeListener& aListener, uint8_t aSettings) {
  aListener.useTLS = (aSettings & 0x01) ? PR_TRUE : PR_FALSE;
  aListener.useXmpp10 = (aSettings & 0x02) ? PR_FALSE : PR_TRUE;
  aListener.useAnonymous = (aSettings & 0x04) ? PR_TRUE : PR_FALSE;
  aListener.usePlainPassword = (aSettings & 0x08) ? PR_TRUE : PR_FALSE;
  aListener.skipAuthentication = (aSettings & 0x10) ? PR_TRUE : PR_FALSE;
  aListener.useSSL = (aSettings & 0x20) ? PR_TRUE : PR_FALSE;
  if (aSettings & 0x40) aListener.resource = u"";
}

SocketDriver::SocketDriver(uint8_t aSettings) : mSocket(new imXmppSocket) {
  NS_SetPlatformSetting(kMaxStanzaSetting, kFuzzMaxStanzaBytes);
  mListener->server = "xmpp.example.com";
  SetListenerChoices(*mListener, aSettings);
  mSendsBetweenChunks = aSettings & 0x80;
  // The owner's stanzas come from a document of its own.
  nsCOMPtr<nsIDOMDOMImplementation> dom =
      do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID);
  nsCOMPtr<nsIDOMDocument> document;
  if (dom && NS_SUCCEEDED(dom->CreateDocument(u"", u"", nullptr, getter_AddRefs(document)))) {
    document->CreateElementNS(u"jabber:client", u"message", getter_AddRefs(mMessage));
  }
}

SocketDriver::~SocketDriver() {
  mSocket = nullptr;
  for (const std::string& event : mObserver->Matching("detail ")) {
    if (!IsReadableLine(event)) std::abort();
  }
  if (!NoStanzaBetweenStreams(*mObserver)) std::abort();
  NS_ClearPlatformSetting(kMaxStanzaSetting);
}

bool SocketDriver::Connect() {
  if (NS_FAILED(mSocket->Open(mListener, mObserver)) || NS_FAILED(mSocket->Connect())) {
    return false;
  }
  FakeTransport* transport = mNetwork.LastTransport();
  return transport && NS_SUCCEEDED(transport->Report(NS_NET_STATUS_CONNECTED_TO)) && Reading();
}

bool SocketDriver::Reading() const {
  FakePump* pump = mNetwork.LastPump();
  FakeTransport* transport = mNetwork.LastTransport();
  return pump && !pump->stopped && transport && !transport->input->closed;
}

void SocketDriver::DeliverAll(FuzzInput& aInput, uint32_t aChunkSeed) {
  while (!aInput.Empty() && Reading()) {
    mNetwork.LastPump()->Deliver(aInput.TakeChunk(aChunkSeed));
    if (mSendsBetweenChunks && mMessage && Reading()) mSocket->Send(mMessage, kTopLevel);
  }
  // A real pump ends the read once the socket has closed its input.
  FakePump* pump = mNetwork.LastPump();
  if (pump && !pump->stopped) pump->Stop(NS_BASE_STREAM_CLOSED);
}
