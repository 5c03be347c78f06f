#include "PeerClient.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "NodeText.h"
#include "RunMainLoopUntil.h"
#include "TestCertificates.h"
#include "sasl/imSaslBase64.h"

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

ScriptedServer::Script PeerClient::StreamThenEnd(bool aTls) {
  ScriptedServer::Script script;
  if (aTls) script.push_back(ScriptedServer::StartTls(TestCertificates::Get().good));
  script.push_back(ScriptedServer::Expect(kClientHeader));
  script.push_back(ScriptedServer::Send(kServerRoot));
  script.push_back(ScriptedServer::Close());
  return script;
}

PeerClient::PeerClient() : mTrace(new Trace(observer)) {
  listener->domain = TestCertificates::kServerName;
}

PeerClient::PeerClient(const std::string& aDomain, uint16_t aPort) : mTrace(new Trace(observer)) {
  listener->domain = aDomain;
  listener->server = "127.0.0.1";
  listener->serverPort = aPort;
  Open();
}

PeerClient::~PeerClient() { Logout(); }

nsresult PeerClient::Open() { return socket->Open(listener, mTrace); }

bool PeerClient::RunUntil(const std::function<bool()>& aDone, std::chrono::milliseconds aTimeout) {
  return RunMainLoopUntil(aDone, aTimeout);
}

PeerClient::Events PeerClient::RunUntilClosed() {
  EXPECT_TRUE(RunUntil([&] { return Heard("state 0"); })) << "the connection did not end";
  return observer->Take();
}

void PeerClient::ExpectScriptsPlayed(const ScriptedServer& aServer) {
  EXPECT_TRUE(RunUntil([&] { return aServer.Done(); }));
  for (const auto& failure : aServer.Failures()) ADD_FAILURE() << "server: " << failure;
}

bool PeerClient::Login() {
  if (NS_FAILED(socket->Connect())) return false;
  RunUntil([&] { return Heard("state 8") || Heard("state 0"); });
  return Heard("state 8") && !Heard("state 0");
}

void PeerClient::Logout() {
  // Until the transport has stopped: the next STATUS_CLOSED.
  const size_t closed = Matching("state 0").size();
  const nsresult rv = socket->Disconnect();
  if (NS_SUCCEEDED(rv) || rv == NS_BASE_STREAM_CLOSED) {
    RunUntil([&] { return Matching("state 0").size() > closed; });
  }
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
  return imSaslDecodeBase64(auth->substr(text + 2, textEnd - text - 2), aInitialResponse);
}
