#include "imclient/Client.h"

#include <map>
#include <utility>

#include "SessionOutcome.h"
#include "imErrorNames.h"
#include "imIXmppSocketDetailObserver.h"
#include "imclient/StreamError.h"
#include "nsComponentManager.h"
#include "nsMainLoop.h"

namespace imclient {

namespace {

constexpr char kStreams[] = "http://etherx.jabber.org/streams";
constexpr char kBind[] = "urn:ietf:params:xml:ns:xmpp-bind";
constexpr char kIdPrefix[] = "imc-";
// How long Run waits for the connection to close after its time ran out.
constexpr auto kCloseWait = std::chrono::seconds(5);

struct PendingIq {
  // The address the request went to; empty for the account's own server.
  Jid to;
  Client::ElementHandler onReply;
};

}  // namespace

struct Client::State {
  // The socket's observer: forwards every event to the client's state, as
  // long as the client lives (the socket may outlive it, held elsewhere).
  class Observer final : public imIXmppSocketObserver, public imIXmppSocketDetailObserver {
   public:
    NS_DECL_ISUPPORTS
    explicit Observer(State* aState) : mState(aState) {}
    void Detach() { mState = nullptr; }
    // The client has gone while the server lookup of its session runs:
    // the transport the lookup leads to is closed as soon as it reports.
    // The socket calls its observer only while it lives.
    void CloseWhenConnecting(imIXmppSocket* aSocket) { mOrphan = aSocket; }

    nsresult OnReady() override {
      if (mState) mState->HandleReady();
      return NS_OK;
    }
    nsresult OnDisconnected(nsresult aStatus) override {
      if (mState && mState->active) mState->outcome.Disconnected(aStatus);
      return NS_OK;
    }
    nsresult OnError(nsresult aError, uint32_t) override {
      if (mState && mState->active) mState->outcome.Error(aError);
      return NS_OK;
    }
    nsresult OnErrorDetail(nsresult, const nsACString& aDetail) override {
      if (mState && mState->active) mState->outcome.Detail(std::string(aDetail));
      return NS_OK;
    }
    nsresult OnResourceBound(const nsAString& aResource) override {
      if (mState) mState->HandleResourceBound(NS_ConvertUTF16toUTF8(aResource));
      return NS_OK;
    }
    nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) override {
      if (mState) mState->HandleReceived(Element(aElement), aKind);
      return NS_OK;
    }
    nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool) override {
      if (mState && mState->onElement) mState->onElement(Element(aElement), aKind, false);
      return NS_OK;
    }
    nsresult OnStateChange(uint32_t aState) override {
      if (mState) {
        mState->HandleState(aState);
      } else if (mOrphan && IsConnecting(aState)) {
        imIXmppSocket* socket = std::exchange(mOrphan, nullptr);
        socket->Disconnect();
      }
      return NS_OK;
    }

   private:
    ~Observer() override = default;
    State* mState;
    imIXmppSocket* mOrphan = nullptr;
  };

  // The states in which a transport exists that has not carried a stream.
  static bool IsConnecting(uint32_t aState) {
    return aState == imIXmppSocketObserver::STATUS_RESOLVING ||
           aState == imIXmppSocketObserver::STATUS_CONNECTING ||
           aState == imIXmppSocketObserver::STATUS_CONNECTED;
  }

  State(Client& aClient, nsCOMPtr<Settings> aSettings)
      : client(aClient), settings(std::move(aSettings)), observer(new Observer(this)) {}

  ~State() {
    observer->Detach();
    // The socket may be held elsewhere (Socket()) and would go on with the
    // session for nobody: it is ended here, telling no handler. A socket
    // still looking its server up closes the transport it gets.
    if (socket && (active || disconnectPending) &&
        socket->Disconnect() == NS_ERROR_NOT_INITIALIZED) {
      observer->CloseWhenConnecting(socket);
    }
  }

  nsresult EnsureSocket() {
    if (socket) return NS_OK;
    nsresult rv = NS_OK;
    nsCOMPtr<imIXmppSocket> created =
        do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = created->Open(settings, observer);
    if (NS_FAILED(rv)) return rv;
    socket = created;
    return NS_OK;
  }

  void HandleReady() {
    if (!active) return;
    ready = true;
    if (onReady) onReady();
  }

  void HandleResourceBound(const std::string& aResource) {
    const Jid& account = settings->Account();
    std::optional<Jid> full = account.WithResource(aResource);
    // The server's reply names the whole address, which an anonymous
    // login has only from there.
    if (std::optional<Jid> named = Jid::Parse(boundReply); named && full &&
                                                           named->Domain() == account.Domain() &&
                                                           named->Resource() == full->Resource()) {
      full = named;
    }
    if (full) bound = *full;
  }

  void HandleState(uint32_t aState) {
    // Also after Run gave up on the session: the lookup that outlived it
    // must not open a session nobody sees.
    if (disconnectPending && IsConnecting(aState)) {
      // The lookup has given a transport, which can be closed now.
      disconnectPending = false;
      socket->Disconnect();
    }
    if (aState == imIXmppSocketObserver::STATUS_CLOSED) disconnectPending = false;
    if (!active) return;
    if (aState == imIXmppSocketObserver::STATUS_CLOSED) stopped = true;
    // The socket says so just before OnReady: a host may send from here.
    if (aState == imIXmppSocketObserver::STATUS_READY) ready = true;
    if (onState) onState(aState);
    if (aState == imIXmppSocketObserver::STATUS_CLOSED) Finish();
  }

  void HandleReceived(const Element& aElement, uint16_t aKind) {
    if (onElement) onElement(aElement, aKind, true);
    if (!active || aKind != ELEMENT_KIND_TOP_LEVEL) return;
    if (aElement.Namespace() == kStreams) {
      if (std::optional<StreamError> error = StreamError::Of(aElement)) {
        outcome.StreamErrorReceived(std::move(*error));
      }
      return;
    }
    if (!ready && aElement.Name() == "iq" && aElement.Attribute("type") == "result") {
      // The negotiation takes the bound resource from this reply next.
      if (const Element jid = aElement.Child("bind", kBind).Child("jid", kBind)) {
        boundReply = jid.Text();
      }
    }
    if (!ready || aElement.Namespace() != kClientNamespace) return;
    const std::string name = aElement.Name();
    if (name == "message") {
      if (onMessage) onMessage(aElement);
    } else if (name == "presence") {
      client.mRoster.HandlePresence(aElement);
      if (onPresence) onPresence(aElement);
    } else if (name == "iq") {
      HandleIq(aElement);
    }
  }

  void HandleIq(const Element& aIq) {
    const std::string type = aIq.Attribute("type");
    if (type == "result" || type == "error") {
      HandleReply(aIq);
      return;
    }
    if (type != "get" && type != "set") return;
    const std::vector<Element> payloads = aIq.Children();
    if (payloads.size() != 1) {
      client.Send(IqError(aIq, {"modify", "bad-request", {}}));
      return;
    }
    const auto handler = iqHandlers.find(payloads.front().Namespace());
    if (handler == iqHandlers.end()) {
      client.Send(IqError(aIq, {"cancel", "service-unavailable", {}}));
      return;
    }
    // A copy: the handler may replace itself.
    ElementHandler handle = handler->second;
    handle(aIq);
  }

  // A reply counts only when it comes from the entity the request was sent
  // to, so that nobody else can answer in its name.
  bool FromAddressee(const PendingIq& aPending, const Element& aReply) const {
    const std::string fromText = aReply.Attribute("from");
    // The session's own address: the server may have named it.
    const Jid account = bound.Bare();
    const bool toOwnServer = aPending.to.IsEmpty() || aPending.to == account;
    if (fromText.empty()) return toOwnServer;
    const std::optional<Jid> from = Jid::Parse(fromText);
    if (!from) return false;
    if (toOwnServer) {
      return *from == account || *from == bound ||
             *from == Jid::FromParts({}, account.Domain()).value_or(Jid());
    }
    return *from == aPending.to;
  }

  void HandleReply(const Element& aReply) {
    const auto pending = pendingIqs.find(aReply.Attribute("id"));
    if (pending == pendingIqs.end() || !FromAddressee(pending->second, aReply)) return;
    ElementHandler onReply = std::move(pending->second.onReply);
    pendingIqs.erase(pending);
    if (onReply) onReply(aReply);
  }

  void Finish() {
    active = false;
    ready = false;
    // Before any handler runs: one may start the next session, which
    // starts a new outcome.
    lastEnd = outcome.End();
    std::map<std::string, PendingIq> unanswered = std::move(pendingIqs);
    pendingIqs.clear();
    for (auto& [id, pending] : unanswered) {
      if (pending.onReply) pending.onReply(Element());
    }
    if (onEnd) onEnd(lastEnd);
  }

  // An id no waiting request has, the host's own included.
  std::string NextId() {
    std::string id;
    do {
      id = kIdPrefix + std::to_string(++idCounter);
    } while (pendingIqs.count(id) != 0);
    return id;
  }

  Client& client;
  nsCOMPtr<Settings> settings;
  nsCOMPtr<Observer> observer;
  nsCOMPtr<imIXmppSocket> socket;

  bool active = false;
  bool ready = false;
  bool disconnectPending = false;
  // The transport has stopped; the end is being reported.
  bool stopped = false;
  Jid bound;
  // The address the server's bind reply named.
  std::string boundReply;
  detail::SessionOutcome outcome;
  SessionEnd lastEnd;
  uint64_t idCounter = 0;
  std::map<std::string, PendingIq> pendingIqs;

  std::function<void()> onReady;
  std::function<void(const SessionEnd&)> onEnd;
  std::function<void(uint32_t)> onState;
  ElementHandler onMessage;
  ElementHandler onPresence;
  std::map<std::string, ElementHandler> iqHandlers;
  std::function<void(const Element&, uint16_t, bool)> onElement;
};

NS_IMPL_ISUPPORTS(Client::State::Observer, imIXmppSocketObserver, imIXmppSocketDetailObserver)

Client::Client(nsCOMPtr<Settings> aSettings)
    : mState(std::make_unique<State>(*this, std::move(aSettings))), mRoster(*this) {}

Client::~Client() = default;

void Client::OnReady(std::function<void()> aHandler) { mState->onReady = std::move(aHandler); }

void Client::OnEnd(std::function<void(const SessionEnd&)> aHandler) {
  mState->onEnd = std::move(aHandler);
}

void Client::OnState(std::function<void(uint32_t)> aHandler) {
  mState->onState = std::move(aHandler);
}

void Client::OnMessage(ElementHandler aHandler) { mState->onMessage = std::move(aHandler); }

void Client::OnPresence(ElementHandler aHandler) { mState->onPresence = std::move(aHandler); }

void Client::OnIq(std::string aNamespace, ElementHandler aHandler) {
  if (aHandler) {
    mState->iqHandlers[std::move(aNamespace)] = std::move(aHandler);
  } else {
    mState->iqHandlers.erase(aNamespace);
  }
}

void Client::OnElement(std::function<void(const Element&, uint16_t, bool)> aHandler) {
  mState->onElement = std::move(aHandler);
}

nsresult Client::Connect() {
  State& state = *mState;
  if (state.active) {
    return state.ready ? IM_ERROR_ALREADY_CONNECTED : IM_ERROR_CONNECT_IN_PROGRESS;
  }
  nsresult rv = state.EnsureSocket();
  if (NS_FAILED(rv)) return rv;
  state.settings->ApplyPlatformSettings();
  state.outcome.Reset();
  state.bound = state.settings->Account();
  state.boundReply.clear();
  state.active = true;
  state.stopped = false;
  rv = state.socket->Connect();
  if (NS_FAILED(rv)) state.active = false;
  return rv;
}

nsresult Client::Disconnect() {
  State& state = *mState;
  if (!state.active) return NS_ERROR_NOT_INITIALIZED;
  // The transport has stopped: the end is being reported, and it is not
  // the owner's.
  if (state.stopped) return NS_OK;
  const nsresult rv = state.socket->Disconnect();
  // Already closing (the server ended its stream, or the socket failed):
  // the end is on its way, and it is not the owner's either.
  if (rv == NS_BASE_STREAM_CLOSED) return NS_OK;
  if (NS_FAILED(rv) && rv != NS_ERROR_NOT_INITIALIZED) return rv;
  state.outcome.OwnerAsked();
  // No transport yet: the server lookup is running, and the transport it
  // leads to is closed as soon as it reports.
  if (rv == NS_ERROR_NOT_INITIALIZED) state.disconnectPending = true;
  return NS_OK;
}

nsresult Client::Send(const Element& aStanza) {
  // Before the session is ready the stream is the negotiation's: a stanza
  // would reach the server before TLS and the login.
  if (!mState->socket || !mState->ready) return IM_ERROR_NOT_CONNECTED;
  return mState->socket->Send(aStanza.Dom(), ELEMENT_KIND_TOP_LEVEL);
}

nsresult Client::SendIq(Element aIq, ElementHandler aOnReply) {
  if (!aIq) return NS_ERROR_INVALID_ARG;
  State& state = *mState;
  // Only a request is answered, and a reply goes to the one request of its
  // id.
  const std::string type = aIq.Attribute("type");
  if (aIq.Name() != "iq" || aIq.Namespace() != kClientNamespace ||
      (type != "get" && type != "set")) {
    return NS_ERROR_INVALID_ARG;
  }
  if (!aIq.HasAttribute("id")) aIq.SetAttribute("id", state.NextId());
  const std::string id = aIq.Attribute("id");
  if (state.pendingIqs.count(id) != 0) return NS_ERROR_INVALID_ARG;
  Jid to;
  if (aIq.HasAttribute("to")) {
    std::optional<Jid> parsed = Jid::Parse(aIq.Attribute("to"));
    if (!parsed) return NS_ERROR_INVALID_ARG;
    to = *parsed;
  }
  const nsresult rv = Send(aIq);
  if (NS_FAILED(rv)) return rv;
  state.pendingIqs[id] = PendingIq{std::move(to), std::move(aOnReply)};
  return NS_OK;
}

SessionEnd Client::Run(std::chrono::milliseconds aTimeout) {
  State& state = *mState;
  if (!state.active) {
    const nsresult rv = Connect();
    if (NS_FAILED(rv)) return SessionEnd{rv, IM_DescribeResult(rv), std::nullopt, {}};
  }
  if (!NS_ProcessEventsUntil([&] { return !state.active; }, aTimeout)) {
    state.outcome.TimedOut();
    Disconnect();
    if (!NS_ProcessEventsUntil([&] { return !state.active; }, kCloseWait)) state.Finish();
  }
  return state.lastEnd;
}

bool Client::IsReady() const { return mState->ready; }

Jid Client::BoundJid() const {
  return mState->active ? mState->bound : mState->settings->Account();
}

Roster& Client::GetRoster() { return mRoster; }

imIXmppSocket* Client::Socket() const { return mState->socket.get(); }

}  // namespace imclient
