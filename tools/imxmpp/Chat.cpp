#include "Chat.h"

#include <cstdio>
#include <random>
#include <utility>

#include "AccountSettings.h"
#include "Command.h"
#include "TerminalText.h"
#include "Trace.h"
#include "TypedText.h"
#include "imErrorNames.h"
#include "imclient/StanzaError.h"
#include "nsMainLoop.h"

namespace {

using imclient::Element;
using imclient::Jid;
using Style = Terminal::Style;

constexpr char kStreams[] = "http://etherx.jabber.org/streams";
constexpr char kSasl[] = "urn:ietf:params:xml:ns:xmpp-sasl";
constexpr char kTls[] = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr char kPing[] = "urn:xmpp:ping";
constexpr char kReceipts[] = "urn:xmpp:receipts";
constexpr char kMessageIdPrefix[] = "imxmpp-";
// How often a wait looks at the clock, for waits that end with time.
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr auto kFirstRetry = std::chrono::seconds(1);
constexpr auto kLongestRetry = std::chrono::seconds(60);

const char* StateName(uint32_t aState) {
  switch (aState) {
    case imIXmppSocketObserver::STATUS_CLOSED:
      return "closed";
    case imIXmppSocketObserver::STATUS_RESOLVING:
      return "resolving";
    case imIXmppSocketObserver::STATUS_CONNECTING:
      return "connecting";
    case imIXmppSocketObserver::STATUS_CONNECTED:
      return "connected";
    case imIXmppSocketObserver::STATUS_STARTING_TLS:
      return "starting TLS";
    case imIXmppSocketObserver::STATUS_AUTHENTICATING:
      return "authenticating";
    case imIXmppSocketObserver::STATUS_BINDING:
      return "binding";
    case imIXmppSocketObserver::STATUS_READY:
      return "ready";
    case imIXmppSocketObserver::STATUS_DISCONNECTED:
      return "disconnected";
    default:
      return "unknown";
  }
}

// How a contact's <show/> reads.
std::string Availability(const std::string& aShow) {
  if (aShow.empty()) return "available";
  if (aShow == "away") return "away";
  if (aShow == "chat") return "free to chat";
  if (aShow == "dnd") return "busy (do not disturb)";
  if (aShow == "xa") return "away for a while (xa)";
  return "available (" + EscapeForTerminal(aShow) + ")";
}

const char* ShowWord(imclient::Show aShow) {
  switch (aShow) {
    case imclient::Show::kAway:
      return "away";
    case imclient::Show::kDoNotDisturb:
      return "dnd";
    case imclient::Show::kExtendedAway:
      return "xa";
    case imclient::Show::kChat:
      return "chat";
    case imclient::Show::kOnline:
      break;
  }
  return "available";
}

const char* SubscriptionName(imclient::Subscription aSubscription) {
  switch (aSubscription) {
    case imclient::Subscription::kTo:
      return "to (you see theirs)";
    case imclient::Subscription::kFrom:
      return "from (they see yours)";
    case imclient::Subscription::kBoth:
      return "both";
    case imclient::Subscription::kRemove:
      return "removed";
    case imclient::Subscription::kNone:
      break;
  }
  return "none";
}

// "condition: text" of a stanza's error, safe to print.
std::string ErrorWords(const Element& aStanza) {
  const std::optional<imclient::StanzaError> error = imclient::StanzaError::Of(aStanza);
  if (!error) return "no reason given";
  std::string words = EscapeForTerminal(error->condition);
  if (!error->text.empty()) words += ": " + EscapeForTerminal(error->text);
  return words;
}

std::string Sender(const Element& aStanza) {
  const std::string from = aStanza.Attribute("from");
  return from.empty() ? "the server" : EscapeForTerminal(from);
}

// Endings that another attempt would meet again, or that another attempt
// would cause again (a second login that replaced this one).
bool WorthRetrying(const imclient::SessionEnd& aEnd) {
  if (aEnd.streamError) {
    const std::string& condition = aEnd.streamError->condition;
    for (const char* final :
         {"conflict", "not-authorized", "host-unknown", "policy-violation", "unsupported-version",
          "unsupported-encoding", "invalid-namespace", "invalid-from", "bad-format"}) {
      if (condition == final) return false;
    }
    return true;
  }
  for (nsresult final :
       {IM_ERROR_AUTH_FAILED, IM_ERROR_NO_MECHANISM, IM_ERROR_CLEARTEXT_PASSWORD,
        IM_ERROR_TLS_FAILED, NS_ERROR_TLS_CERT_UNTRUSTED, NS_ERROR_TLS_CERT_EXPIRED,
        NS_ERROR_TLS_CERT_NAME_MISMATCH, NS_ERROR_DNS_SERVICE_NOT_OFFERED}) {
    if (aEnd.code == final) return false;
  }
  return true;
}

double Random() {
  static std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

Chat::Chat(const Options& aOptions, nsCOMPtr<imclient::Settings> aSettings,
           std::vector<Jid> aRecipients, Terminal& aTerminal)
    : mOptions(aOptions),
      mSettings(aSettings),
      mTerminal(aTerminal),
      mClient(std::move(aSettings)),
      mBackoff(kFirstRetry, kLongestRetry, Random) {
  SetRecipients(std::move(aRecipients));
}

void Chat::Wire() {
  mClient.OnState([this](uint32_t aState) { ShowState(aState); });
  mClient.OnElement([this](const Element& aElement, uint16_t aKind, bool aReceived) {
    ShowElement(aElement, aKind, aReceived);
  });
  mClient.OnReady([this] { Ready(); });
  mClient.OnEnd([this](const imclient::SessionEnd& aEnd) {
    mEnd = aEnd;
    mSessionOver = true;
  });
  mClient.OnMessage([this](const Element& aMessage) { ShowMessage(aMessage); });
  mClient.OnPresence([this](const Element& aPresence) { ShowPresence(aPresence); });
  imclient::Roster& roster = mClient.GetRoster();
  roster.OnSubscriptionRequest([this](const Jid& aJid) {
    const std::string who = EscapeForTerminal(aJid.ToString());
    mTerminal.Out(
        "presence: " + who + " asks to see your presence: /approve " + who + " or /deny " + who,
        Style::kWarning);
  });
}

int Chat::Run() {
  Wire();
  if (mOptions.interactive) {
    mTerminal.StartInput([this](const std::string& aLine) { Typed(aLine); },
                         [this] { InputEnded(); }, [this] { Quit(); });
  }
  bool failed = false;
  while (true) {
    mSessionOver = false;
    mReadySeen = false;
    mPingAnswered = false;
    // What the contacts showed belongs to the session that ended: the next
    // one hears again from those still there, and never of those gone.
    mPresences.clear();
    mLastState = kNoState;
    const nsresult rv = mClient.Connect();
    if (NS_FAILED(rv)) {
      mTerminal.Err("imxmpp: cannot connect: " + IM_DescribeResult(rv));
      return 1;
    }
    const bool inTime = NS_ProcessEventsUntil([&] { return mReadySeen || mSessionOver || mQuit; },
                                              std::chrono::seconds(mOptions.timeoutSeconds));
    const bool timedOut = !inTime;
    // How far it got, before the disconnect below moves the state on.
    const uint32_t reached = mLastState;
    if (inTime && !mSessionOver && !mQuit) {
      const auto done = [&] { return mSessionOver || mQuit || WorkDone(); };
      while (!NS_ProcessEventsUntil(done, kTick)) {
      }
    }
    // Still looking the server up: there is no connection to close yet, and
    // the lookup cannot be called off; unless the next attempt needs the
    // client, it is not waited for.
    const bool lookupLeft = timedOut && reached == kNoState && !mOptions.reconnect;
    if (!mSessionOver) {
      mClient.Disconnect();
      if (!lookupLeft && !NS_ProcessEventsUntil([&] { return mSessionOver; }, kCloseWait)) {
        // The connection does not close: nothing more can be done with it.
        mTerminal.Err("imxmpp: the connection did not close in time");
        return 1;
      }
    }
    failed = timedOut || !mEnd.Succeeded();
    if (!failed) break;
    bool retry = true;
    if (timedOut) {
      // A silent server told from one that stopped halfway.
      mTerminal.Err("imxmpp: no session after " + std::to_string(mOptions.timeoutSeconds) +
                    (mOptions.timeoutSeconds == 1 ? " second" : " seconds") + " (--timeout), " +
                    (reached == kNoState ? std::string("while looking the server up")
                                         : "the last state " + std::string(StateName(reached))) +
                    ": " + IM_DescribeResult(NS_ERROR_NET_TIMEOUT));
    } else {
      retry = ReportEnd(mEnd);
    }
    if (mReadySeen) mBackoff.Reset();
    if (mQuit || !mOptions.reconnect || !retry) break;
    const std::chrono::milliseconds wait = mBackoff.Next();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(wait.count()) / 1000);
    const std::string server = mOptions.server.empty() ? "looking the server up again"
                                                       : "connecting to " + mOptions.server;
    mTerminal.Err("imxmpp: reconnecting in " + std::string(seconds) + " s (attempt " +
                      std::to_string(mBackoff.Attempt()) + ", " + server + "; Ctrl-C stops)",
                  Style::kWarning);
    if (NS_ProcessEventsUntil([&] { return mQuit; }, wait)) break;
  }
  // Stopped before the work was done (Ctrl-C during --message): not a
  // success either.
  if (!mOptions.interactive && !WorkDone()) {
    if (mQuit) {
      mTerminal.Err(mOptions.message
                        ? "imxmpp: stopped before the message was sent and the server took it"
                        : "imxmpp: stopped before the session was ready");
    }
    failed = true;
  }
  return failed || mUndelivered ? 1 : 0;
}

bool Chat::WorkDone() const {
  if (mOptions.interactive) return false;
  if (mOptions.message) {
    return mMessagesSent && mPingAnswered && mEchoesAwaited <= 0 &&
           (mAwaitedAbroad.empty() || std::chrono::steady_clock::now() >= mAbroadDeadline);
  }
  return mReadySeen;
}

void Chat::Interrupt() { Quit(); }

void Chat::InputEnded() {
  // What came before the first session was ready is still to be sent.
  if (!mReadySeenOnce) {
    mQuitWhenSent = true;
  } else {
    Quit();
  }
}

void Chat::Quit() { mQuit = true; }

bool Chat::ReportEnd(const imclient::SessionEnd& aEnd) {
  if (aEnd.Succeeded()) return false;
  mTerminal.Err("imxmpp: " + Explain(aEnd));
  return WorthRetrying(aEnd) && !(mOptions.noTls && mServerRequiresTls);
}

std::string Chat::Hint(nsresult aCode) const {
  if (aCode == NS_ERROR_TLS_CERT_UNTRUSTED) {
    return mOptions.caFile.empty()
               ? "; to trust an authority the system does not know, give its certificate "
                 "with --ca-file FILE"
               : "; it was checked against the authorities in --ca-file " +
                     EscapeForTerminal(mOptions.caFile);
  }
  if (aCode == NS_ERROR_TLS_CERT_NAME_MISMATCH) {
    const std::optional<imclient::Jid> account = imclient::Jid::Parse(mOptions.jid);
    if (account) {
      return "; it must name " + EscapeForTerminal(account->DomainAscii()) +
             ", the domain of --jid, whatever host --server gives";
    }
  }
  if (aCode == NS_ERROR_UNKNOWN_HOST && !mOptions.dnsServer.empty()) {
    return "; asked of the DNS server " + EscapeForTerminal(mOptions.dnsServer) +
           " (--dns-server), which may not have answered at all";
  }
  if (aCode == IM_ERROR_CLEARTEXT_PASSWORD) {
    return "; log in with TLS (leave out --no-tls, or give --ssl for a direct-TLS port), or, "
           "on a network you trust, give --allow-cleartext-password";
  }
  if (aCode == IM_ERROR_TLS_FAILED && mOptions.legacy && !mOptions.ssl && !mOptions.noTls) {
    // A stream without XMPP 1.0's negotiation has no STARTTLS at all.
    return "; a --legacy login cannot start TLS on a plain stream: give --ssl for a direct-TLS "
           "port (usually 5223), or, on a network you trust, --no-tls";
  }
  if (aCode == NS_ERROR_TLS_HANDSHAKE_FAILED && mOptions.ssl) {
    return "; with --ssl the server must speak TLS from its first byte: leave --ssl out for a "
           "port that starts plain and offers STARTTLS (usually 5222)";
  }
  return {};
}

// What this side would have taken: a choice the user narrowed is said as
// theirs, so that it is not read as something the client cannot do.
std::string Chat::AllowedByTheOptions() const {
  if (mOptions.anonymous) return "; --anonymous logs in with ANONYMOUS alone";
  if (!mOptions.mechanisms.empty())
    return "; --mechanisms allows only " + AllowedMechanisms(mOptions);
  return "; this client supports " + AllowedMechanisms(mOptions);
}

std::string Chat::Explain(const imclient::SessionEnd& aEnd) const {
  std::string line;
  if (aEnd.streamError) {
    line = "the server ended the stream: " + EscapeForTerminal(aEnd.streamError->condition);
    if (!aEnd.streamError->text.empty()) {
      line += ": " + EscapeForTerminal(aEnd.streamError->text);
    }
  } else if (aEnd.code == IM_ERROR_NO_MECHANISM) {
    line = "the session ended: " + aEnd.text + ": the server offers " +
           (mOfferedMechanisms.empty() ? "no SASL mechanism"
                                       : "only " + EscapeForTerminal(mOfferedMechanisms)) +
           AllowedByTheOptions();
  } else {
    line = "the session ended: " + aEnd.text;
    if (!aEnd.detail.empty()) line += " (" + EscapeForTerminal(aEnd.detail) + ")";
    line += Hint(aEnd.code);
  }
  if (mOptions.noTls && mServerRequiresTls) {
    // What the login failed with then follows from the missing TLS, and
    // would mislead ("wrong user name or password").
    const char* name = IM_ErrorName(aEnd.code);
    line =
        "the server requires encryption (STARTTLS), and --no-tls turned it off; leave "
        "--no-tls out (the session ended with " +
        std::string(name ? name : aEnd.text) + ")";
  }
  return line;
}

void Chat::ShowState(uint32_t aState) {
  if (aState == imIXmppSocketObserver::STATUS_READY) {
    mTerminal.Out("bound resource: " + EscapeForTerminal(mClient.BoundJid().Resource()));
  }
  // The socket reports the session request (RFC 3921) with the binding's
  // state: say what is happening.
  const bool session = aState == imIXmppSocketObserver::STATUS_BINDING &&
                       mLastState == imIXmppSocketObserver::STATUS_BINDING;
  mLastState = aState;
  mTerminal.Out(std::string("state: ") + (session ? "starting the session" : StateName(aState)),
                Style::kDim);
}

void Chat::ShowElement(const Element& aElement, uint16_t aKind, bool aReceived) {
  if (mOptions.trace) {
    std::string text;
    if (aKind == ELEMENT_KIND_STREAM_END) {
      text = "</stream:stream>";
    } else {
      const bool startTagOnly =
          aReceived ? aKind != ELEMENT_KIND_TOP_LEVEL : aKind == ELEMENT_KIND_STREAM_START;
      text = TraceText(aElement.Dom(), startTagOnly);
    }
    mTerminal.Out((aReceived ? "<<< " : ">>> ") + EscapeForTerminal(text), Style::kDim);
  }
  if (!aReceived || aKind != ELEMENT_KIND_TOP_LEVEL || aElement.Namespace() != kStreams ||
      aElement.Name() != "features") {
    return;
  }
  const Element mechanisms = aElement.Child("mechanisms", kSasl);
  const Element starttls = aElement.Child("starttls", kTls);
  if (mechanisms) {
    std::string names;
    for (const Element& mechanism : mechanisms.Children("mechanism", kSasl)) {
      if (mechanism.Text().empty()) continue;
      names += (names.empty() ? "" : ", ") + mechanism.Text();
    }
    mOfferedMechanisms = names;
  }
  if (mechanisms || starttls) {
    mServerRequiresTls = starttls && (starttls.Child("required") || !mechanisms);
  }
}

void Chat::Ready() {
  mReadySeen = true;
  // Asking for the roster makes this an interested resource (RFC 6121):
  // the server then tells it of subscription changes.
  if (mOptions.interactive) mClient.GetRoster().Request();
  SendPresence();
  if (!mReadySeenOnce) {
    mReadySeenOnce = true;
    for (const std::string& line : std::exchange(mEarlyLines, {})) Typed(line);
    if (mQuitWhenSent) Quit();
  }
  if (mOptions.message) {
    SendMessages();
  } else if (mOptions.interactive) {
    mTerminal.Out(mRecipients.empty()
                      ? "ready: /to JID chooses where lines go; /help lists the commands"
                      : "ready: each line goes to the recipients; /help lists the commands",
                  Style::kDim);
  }
}

void Chat::SendMessages() {
  if (!mMessagesSent) {
    const Jid account = mSettings->Account().Bare();
    for (const Jid& to : mRecipients) {
      const std::string text = MakeSendableNoted(*mOptions.message);
      Element message = imclient::Message(to, text);
      // Another domain's server is reached through server-to-server
      // links: its failure comes back later, and the recipient's client
      // may confirm delivery (XEP-0184) sooner.
      const bool abroad = to.Domain() != account.Domain();
      const std::string id = kMessageIdPrefix + std::to_string(++mMessagesMade);
      if (abroad) {
        message.SetAttribute("id", id);
        message.AddChild("request", kReceipts);
      }
      const nsresult rv = mClient.Send(message);
      if (NS_FAILED(rv)) {
        mTerminal.Err("imxmpp: cannot send the message to " + EscapeForTerminal(to.ToString()) +
                      ": " + IM_DescribeResult(rv));
        mUndelivered = true;
        continue;
      }
      mTerminal.Out("sent to " + EscapeForTerminal(to.ToString()) + ": " + EscapeForTerminal(text));
      if (abroad) mAwaitedAbroad.insert(id);
      // Sent to the account itself: wait until it has come back.
      if (to.Bare() == account) {
        ++mEchoesAwaited;
        mEchoText = text;
      }
    }
    mMessagesSent = true;
  }
  // The server answers in order: errors for the messages come before the
  // ping's answer.
  mClient.SendIq(imclient::Iq(imclient::IqType::kGet, {}, Element::Create("ping", kPing)),
                 [this](const Element& aReply) {
                   if (!aReply) return;
                   mPingAnswered = true;
                   mAbroadDeadline = std::chrono::steady_clock::now() +
                                     std::chrono::seconds(mOptions.errorWaitSeconds);
                   if (!mAwaitedAbroad.empty() && mOptions.errorWaitSeconds > 0) {
                     mTerminal.Out("waiting up to " + std::to_string(mOptions.errorWaitSeconds) +
                                       " s for other domains' servers to report a failure "
                                       "(--error-wait)",
                                   Style::kDim);
                   }
                 });
}

std::string Chat::MakeSendableNoted(const std::string& aTyped) {
  SendableText sendable = MakeSendable(aTyped);
  if (sendable.replaced > 0 && !mToldReplaced) {
    mTerminal.Err(
        "imxmpp: control characters that XML cannot carry were replaced by U+FFFD before "
        "sending (said once)",
        Style::kWarning);
    mToldReplaced = true;
  }
  return std::move(sendable.text);
}

void Chat::ShowMessage(const Element& aMessage) {
  const std::string from = aMessage.Attribute("from");
  if (aMessage.Attribute("type") == "error") {
    mTerminal.Err("imxmpp: message to " + Sender(aMessage) +
                  " not delivered: " + ErrorWords(aMessage));
    mUndelivered = mUndelivered || mOptions.message.has_value();
    mAwaitedAbroad.erase(aMessage.Attribute("id"));
    const std::optional<Jid> sender = Jid::Parse(from);
    if (mEchoesAwaited > 0 && sender && sender->Bare() == mSettings->Account().Bare()) {
      --mEchoesAwaited;
    }
    return;
  }
  if (const Element receipt = aMessage.Child("received", kReceipts)) {
    mAwaitedAbroad.erase(receipt.Attribute("id"));
  }
  const std::string body = aMessage.ChildText("body", imclient::kClientNamespace);
  if (body.empty()) return;
  const std::vector<std::string> lines = BodyLines(body);
  mTerminal.Out(mTerminal.Paint("message from " + Sender(aMessage) + ":", Style::kName) + " " +
                lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) mTerminal.Out("  " + lines[i]);
  const std::optional<Jid> sender = Jid::Parse(from);
  if (mEchoesAwaited > 0 && sender && sender->Bare() == mSettings->Account().Bare() &&
      body == mEchoText) {
    --mEchoesAwaited;
  }
}

void Chat::ShowPresence(const Element& aPresence) {
  const std::string from = aPresence.Attribute("from");
  const std::optional<Jid> sender = Jid::Parse(from);
  if (sender && *sender == mClient.BoundJid()) return;
  const std::string type = aPresence.Attribute("type");
  const std::string who = Sender(aPresence);
  const std::string status = aPresence.ChildText("status", imclient::kClientNamespace);
  const std::string statusWords = status.empty() ? "" : ": " + EscapeForTerminal(status);
  if (type == "error") {
    mTerminal.Err("imxmpp: presence to " + who + " refused: " + ErrorWords(aPresence));
  } else if (type.empty()) {
    const std::string availability =
        Availability(aPresence.ChildText("show", imclient::kClientNamespace));
    mPresences[from] = availability + statusWords;
    mTerminal.Out("presence: " + who + " is " + availability + statusWords, Style::kDim);
  } else if (type == "unavailable") {
    mPresences.erase(from);
    mTerminal.Out("presence: " + who + " is offline" + statusWords, Style::kDim);
  } else if (type == "subscribed") {
    mTerminal.Out("presence: " + who + " lets you see its presence", Style::kDim);
  } else if (type == "unsubscribed") {
    mTerminal.Out("presence: " + who + " does not let you see its presence", Style::kDim);
  } else if (type == "unsubscribe") {
    mTerminal.Out("presence: " + who + " no longer sees your presence", Style::kDim);
  }
  // "subscribe" is the roster's (OnSubscriptionRequest); "probe" is the
  // server's business.
}

void Chat::ShowRoster() {
  const std::vector<imclient::RosterItem>& items = mClient.GetRoster().Items();
  if (items.empty()) mTerminal.Out("roster: no contacts");
  for (const imclient::RosterItem& item : items) {
    std::string line = "roster: " + EscapeForTerminal(item.jid.ToString());
    if (!item.name.empty()) line += " \"" + EscapeForTerminal(item.name) + "\"";
    line += ", subscription " + std::string(SubscriptionName(item.subscription));
    if (item.pendingOut) line += ", request pending";
    std::string presence;
    for (const auto& [full, words] : mPresences) {
      const std::optional<Jid> jid = Jid::Parse(full);
      if (!jid || jid->Bare() != item.jid.Bare()) continue;
      presence += (presence.empty() ? "" : "; ") + EscapeForTerminal(jid->Resource()) + " " + words;
    }
    line += presence.empty() ? ", offline" : ", " + presence;
    mTerminal.Out(line);
  }
}

void Chat::Typed(const std::string& aLine) {
  // Lines typed (or piped in) while the first session logs in wait for it.
  if (!mReadySeenOnce) {
    mEarlyLines.push_back(aLine);
    return;
  }
  const Command command = ParseCommand(aLine);
  switch (command.kind) {
    case Command::Kind::kMessage:
      SendText(command.text);
      break;
    case Command::Kind::kTo:
      if (command.text.empty()) {
        mTerminal.Out(mRecipients.empty() ? "to: nobody yet (/to JID)" : "to: " + Prompt());
      } else if (const std::optional<Jid> to = Jid::Parse(command.text)) {
        SetRecipients({*to});
        mTerminal.Out("to: lines go to " + EscapeForTerminal(to->ToString()) + " now", Style::kDim);
      } else {
        mTerminal.Err("imxmpp: /to: " + WhyNotAJid(command.text));
      }
      break;
    case Command::Kind::kPresence:
      mShow = command.show;
      mStatus = MakeSendableNoted(command.text);
      if (mClient.IsReady()) SendPresence();
      mTerminal.Out(std::string("presence: you are ") + ShowWord(mShow) +
                        (mStatus.empty() ? "" : ": " + EscapeForTerminal(mStatus)),
                    Style::kDim);
      break;
    case Command::Kind::kRoster:
      if (!mClient.IsReady()) {
        mTerminal.Err("imxmpp: not connected");
      } else {
        mClient.GetRoster().Request([this](const Element& aReply) {
          if (!aReply) return;
          if (aReply.Attribute("type") == "error") {
            mTerminal.Err("imxmpp: the roster request was refused: " + ErrorWords(aReply));
          } else {
            ShowRoster();
          }
        });
      }
      break;
    case Command::Kind::kSubscribe:
      Contact(command.text, &Chat::Subscribe);
      break;
    case Command::Kind::kApprove:
      Contact(command.text, &Chat::Approve);
      break;
    case Command::Kind::kDeny:
      Contact(command.text, &Chat::Deny);
      break;
    case Command::Kind::kQuit:
      Quit();
      break;
    case Command::Kind::kHelp: {
      std::string_view help = kCommandHelp;
      while (!help.empty()) {
        const size_t end = help.find('\n');
        mTerminal.Out(help.substr(0, end));
        help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
      }
      break;
    }
    case Command::Kind::kEmpty:
      break;
    case Command::Kind::kWrong:
      mTerminal.Err("imxmpp: " + command.text);
      break;
  }
}

void Chat::SendText(const std::string& aText) {
  if (mRecipients.empty()) {
    mTerminal.Err("imxmpp: nobody to send to: choose with /to JID");
    return;
  }
  if (!mClient.IsReady()) {
    mTerminal.Err("imxmpp: not connected: the line was not sent");
    return;
  }
  const std::string text = MakeSendableNoted(aText);
  for (const Jid& to : mRecipients) {
    const nsresult rv = mClient.Send(imclient::Message(to, text));
    if (NS_FAILED(rv)) {
      mTerminal.Err("imxmpp: cannot send to " + EscapeForTerminal(to.ToString()) + ": " +
                    IM_DescribeResult(rv));
    }
  }
}

void Chat::SetRecipients(std::vector<Jid> aRecipients) {
  mRecipients = std::move(aRecipients);
  mTerminal.SetPrompt(mRecipients.empty() ? "> " : Prompt() + "> ");
}

std::string Chat::Prompt() const {
  std::string names;
  for (const Jid& to : mRecipients) {
    names += (names.empty() ? "" : ", ") + EscapeForTerminal(to.ToString());
  }
  return names;
}

void Chat::SendPresence() { mClient.Send(imclient::Presence(mShow, mStatus)); }

void Chat::Contact(const std::string& aText, void (Chat::*aAction)(const Jid&)) {
  const std::optional<Jid> jid = Jid::Parse(aText);
  if (!jid) {
    mTerminal.Err("imxmpp: " + WhyNotAJid(aText));
  } else if (!mClient.IsReady()) {
    mTerminal.Err("imxmpp: not connected");
  } else {
    (this->*aAction)(jid->Bare());
  }
}

void Chat::Subscribe(const Jid& aJid) {
  mClient.GetRoster().Subscribe(aJid);
  mTerminal.Out(
      "presence: asked " + EscapeForTerminal(aJid.ToString()) + " to let you see its presence",
      Style::kDim);
}

void Chat::Approve(const Jid& aJid) {
  mClient.GetRoster().Approve(aJid);
  mTerminal.Out("presence: " + EscapeForTerminal(aJid.ToString()) + " may see your presence",
                Style::kDim);
}

void Chat::Deny(const Jid& aJid) {
  mClient.GetRoster().Deny(aJid);
  mTerminal.Out("presence: " + EscapeForTerminal(aJid.ToString()) + " may not see your presence",
                Style::kDim);
}
