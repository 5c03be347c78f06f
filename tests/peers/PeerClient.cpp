#include "PeerClient.h"

#include <algorithm>

#include "NodeText.h"
#include "negotiation/imXmppBase64.h"
#include "nsMainLoop.h"

// Passes every call on to the FakeObserver and keeps the sent elements.
class PeerClient::Trace final : public imIXmppSocketObserver, public imIXmppSocketDetailObserver {
 public:
  NS_DECL_ISUPPORTS

  explicit Trace(FakeObserver* aObserver) : mObserver(aObserver) {}

  nsresult OnReady() override { return mObserver->OnReady(); }
  nsresult OnDisconnected(nsresult aStatus) override { return mObserver->OnDisconnected(aStatus); }
  nsresult OnError(nsresult aError, uint32_t aData) override {
    return mObserver->OnError(aError, aData);
  }
  nsresult OnResourceBound(const nsAString& aResource) override {
    return mObserver->OnResourceBound(aResource);
  }
  nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) override {
    return mObserver->OnElementReceived(aElement, aKind);
  }
  nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool aFromSend) override {
    sent.push_back(DescribeNode(aElement));
    return mObserver->OnElementSent(aElement, aKind, aFromSend);
  }
  nsresult OnStateChange(uint32_t aState) override { return mObserver->OnStateChange(aState); }
  nsresult OnErrorDetail(nsresult aError, const nsACString& aDetail) override {
    return mObserver->OnErrorDetail(aError, aDetail);
  }

  std::vector<std::string> sent;

 private:
  ~Trace() override = default;
  nsCOMPtr<FakeObserver> mObserver;
};

NS_IMPL_ISUPPORTS(PeerClient::Trace, imIXmppSocketObserver, imIXmppSocketDetailObserver)

PeerClient::PeerClient(const std::string& aDomain, uint16_t aPort) : mTrace(new Trace(observer)) {
  listener->domain = aDomain;
  listener->server = "127.0.0.1";
  listener->serverPort = aPort;
  socket->Open(listener, mTrace);
}

PeerClient::~PeerClient() { Logout(); }

bool PeerClient::RunUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout) {
  return NS_ProcessEventsUntil(aDone, aTimeout);
}

bool PeerClient::Login() {
  if (NS_FAILED(socket->Connect())) return false;
  RunUntil([&] { return Heard("state 8") || Heard("state 0"); });
  return Heard("state 8") && !Heard("state 0");
}

void PeerClient::Logout() {
  PRBool connected = PR_FALSE;
  socket->GetConnected(&connected);
  if (connected) socket->Disconnect();
  if (socket->transport) RunUntil([&] { return !socket->transport; });
}

bool PeerClient::Heard(const std::string& aEvent) const {
  const auto& events = observer->events;
  return std::find(events.begin(), events.end(), aEvent) != events.end();
}

std::vector<std::string> PeerClient::Matching(const std::string& aPrefix) const {
  return observer->Matching(aPrefix);
}

const std::vector<std::string>& PeerClient::Sent() const { return mTrace->sent; }

bool PeerClient::SentOne(const std::string& aPiece) const {
  const auto& sent = mTrace->sent;
  return std::any_of(sent.begin(), sent.end(), [&](const std::string& aElement) {
    return aElement.find(aPiece) != std::string::npos;
  });
}

bool PeerClient::SentAuth(std::string& aMechanism, std::string& aInitialResponse) const {
  const std::string open = "<{urn:ietf:params:xml:ns:xmpp-sasl}auth ";
  const std::string name = "mechanism=\"";
  const auto& sent = mTrace->sent;
  auto auth = std::find_if(sent.rbegin(), sent.rend(),
                           [&](const std::string& aElement) { return aElement.starts_with(open); });
  if (auth == sent.rend()) return false;
  const size_t nameStart = auth->find(name) + name.size();
  const size_t nameEnd = auth->find('"', nameStart);
  aMechanism = auth->substr(nameStart, nameEnd - nameStart);
  aInitialResponse.clear();
  const size_t text = auth->find(">\"", nameEnd);
  if (text == std::string::npos) return true;
  const size_t textEnd = auth->find('"', text + 2);
  return negotiation::DecodeBase64(auth->substr(text + 2, textEnd - text - 2), aInitialResponse);
}
