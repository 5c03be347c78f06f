// imxmpp: a command-line XMPP client on the imservice module. It logs in,
// shows the connection states, prints the messages that arrive, and sends
// one message (--message) or every line typed (--interactive).
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "Account.h"
#include "Console.h"
#include "Options.h"
#include "imErrorNames.h"
#include "imIXmppSocket.h"
#include "imIXmppSocketOptions.h"
#include "nsIDOMDocument.h"
#include "nsIModule.h"
#include "nsIThread.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule**);

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr auto kCloseWait = std::chrono::seconds(5);
constexpr char16_t kClientNamespace[] = u"jabber:client";

// The password from the file, the environment or a prompt without echo.
bool ReadPassword(const Options& aOptions, std::string& aPassword) {
  if (aOptions.anonymous) return true;
  if (!aOptions.passwordFile.empty()) {
    std::ifstream file(aOptions.passwordFile);
    return file && std::getline(file, aPassword);
  }
  if (const char* fromEnvironment = std::getenv("IMXMPP_PASSWORD")) {
    aPassword = fromEnvironment;
    return true;
  }
  std::FILE* tty = std::fopen("/dev/tty", "r+");
  if (!tty) return false;
  std::fputs("password: ", tty);
  std::fflush(tty);
  termios saved{};
  const bool isTerminal = tcgetattr(fileno(tty), &saved) == 0;
  if (isTerminal) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(tty), TCSAFLUSH, &silent);
  }
  char line[1024];
  const bool read = std::fgets(line, sizeof line, tty) != nullptr;
  if (isTerminal) tcsetattr(fileno(tty), TCSAFLUSH, &saved);
  std::fputs("\n", tty);
  std::fclose(tty);
  if (!read) return false;
  aPassword = line;
  while (!aPassword.empty() && (aPassword.back() == '\n' || aPassword.back() == '\r')) {
    aPassword.pop_back();
  }
  return true;
}

// Stanzas for Send, made with a document of the client's own.
class Stanzas {
 public:
  nsresult Init() {
    nsresult rv = NS_OK;
    nsCOMPtr<nsIDOMDOMImplementation> dom =
        do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID, &rv);
    if (NS_FAILED(rv)) return rv;
    return dom->CreateDocument(nsString(), nsString(), nullptr, getter_AddRefs(mDocument));
  }

  nsCOMPtr<nsIDOMElement> Presence() { return Element(u"presence"); }

  nsCOMPtr<nsIDOMElement> Message(const std::string& aTo, const std::string& aText) {
    nsCOMPtr<nsIDOMElement> message = Element(u"message");
    nsCOMPtr<nsIDOMElement> body = Element(u"body");
    nsCOMPtr<nsIDOMText> text;
    if (!message || !body) return nullptr;
    message->SetAttribute(u"to", NS_ConvertUTF8toUTF16(aTo));
    message->SetAttribute(u"type", u"chat");
    mDocument->CreateTextNode(NS_ConvertUTF8toUTF16(aText), getter_AddRefs(text));
    body->AppendChild(text, nullptr);
    message->AppendChild(body, nullptr);
    return message;
  }

 private:
  nsCOMPtr<nsIDOMElement> Element(const char16_t* aName) {
    nsCOMPtr<nsIDOMElement> element;
    mDocument->CreateElementNS(nsString(kClientNamespace), nsString(aName),
                               getter_AddRefs(element));
    return element;
  }
  nsCOMPtr<nsIDOMDocument> mDocument;
};

int Fail(const std::string& aWhat, nsresult aCode, const std::string& aMore = {}) {
  std::fprintf(stderr, "imxmpp: %s: %s%s\n", aWhat.c_str(), IM_DescribeResult(aCode).c_str(),
               aMore.c_str());
  return kExitFailed;
}

// What the session's end needs besides its code: the offer that had nothing
// usable, or the socket's words about the failure.
std::string Explanation(const Options& aOptions, const Console& aConsole) {
  if (aConsole.Failure() == IM_ERROR_NO_MECHANISM) {
    const std::string offer = aConsole.OfferedMechanisms().empty()
                                  ? "no SASL mechanism"
                                  : "only " + aConsole.OfferedMechanisms();
    return ": the server offers " + offer + "; this client supports " + AllowedMechanisms(aOptions);
  }
  return aConsole.FailureDetail().empty() ? "" : " (" + aConsole.FailureDetail() + ")";
}

std::string BareJid(const std::string& aJid) { return aJid.substr(0, aJid.find('/')); }

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = ParseOptions(argc, argv);
  if (!parsed) return kExitUsage;
  const Options& options = *parsed;
  std::string password;
  if (!ReadPassword(options, password)) {
    std::fprintf(stderr, "imxmpp: no password (use --password-file, IMXMPP_PASSWORD or a tty)\n");
    return kExitUsage;
  }
  if (!options.caFile.empty()) NS_SetPlatformSetting("security.trust_anchors", options.caFile);
  if (!options.dnsServer.empty()) NS_SetPlatformSetting("network.dns.server", options.dnsServer);

  nsCOMPtr<nsIModule> module;
  nsresult rv = NSGetModule(nullptr, nullptr, getter_AddRefs(module));
  if (NS_SUCCEEDED(rv)) rv = module->RegisterSelf(nullptr, nullptr, nullptr, nullptr);
  if (NS_FAILED(rv)) return Fail("cannot load the module", rv);
  nsCOMPtr<imIXmppSocket> socket = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Fail("cannot create the XMPP socket", rv);
  Stanzas stanzas;
  rv = stanzas.Init();
  if (NS_FAILED(rv)) return Fail("cannot create a document", rv);

  nsCOMPtr<Account> account = new Account(options, std::move(password));
  nsCOMPtr<Console> console = new Console(options);
  rv = socket->Open(account, console);
  if (NS_SUCCEEDED(rv)) rv = socket->Connect();
  if (NS_FAILED(rv)) return Fail("cannot connect", rv);

  const auto loginTimeout = std::chrono::seconds(options.timeoutSeconds);
  if (!NS_ProcessEventsUntil([&] { return console->Ready() || console->Closed(); }, loginTimeout)) {
    socket->Disconnect();
    NS_ProcessEventsUntil([&] { return console->Closed(); }, kCloseWait);
    std::fprintf(stderr, "imxmpp: no session after %d seconds\n", options.timeoutSeconds);
    return kExitFailed;
  }
  if (!console->Ready()) {
    return Fail("the session ended",
                NS_FAILED(console->Failure()) ? console->Failure() : NS_BASE_STREAM_CLOSED,
                Explanation(options, *console));
  }

  // Available, so that messages to the account reach this resource.
  socket->Send(stanzas.Presence(), ELEMENT_KIND_TOP_LEVEL);

  bool done = false;
  if (!options.message.empty()) {
    const bool toSelf = BareJid(options.to) == account->BareJid();
    if (toSelf) {
      // Sent to the account itself: wait until it has come back.
      console->SetMessageHandler([&](const std::string& aFrom, const std::string& aBody) {
        if (BareJid(aFrom) == account->BareJid() && aBody == options.message) done = true;
      });
    }
    rv = socket->Send(stanzas.Message(options.to, options.message), ELEMENT_KIND_TOP_LEVEL);
    if (NS_FAILED(rv)) return Fail("cannot send the message", rv);
    std::printf("sent to %s: %s\n", options.to.c_str(), options.message.c_str());
    std::fflush(stdout);
    if (toSelf) {
      NS_ProcessEventsUntil([&] { return done || console->Closed(); }, loginTimeout);
    }
  } else if (options.interactive) {
    // Lines are read on a thread of their own and sent from the main thread.
    nsCOMPtr<nsIThread> mainThread;
    NS_GetMainThread(getter_AddRefs(mainThread));
    std::thread reader([&] {
      std::string line;
      while (std::getline(std::cin, line)) {
        mainThread->Dispatch(NS_NewRunnableFunction([&, line] {
                               socket->Send(stanzas.Message(options.to, line),
                                            ELEMENT_KIND_TOP_LEVEL);
                             }),
                             nsIEventTarget::DISPATCH_NORMAL);
      }
      mainThread->Dispatch(NS_NewRunnableFunction([&] { done = true; }),
                           nsIEventTarget::DISPATCH_NORMAL);
    });
    NS_ProcessEventsUntil([&] { return done || console->Closed(); }, std::chrono::hours(24 * 365));
    reader.detach();
  }

  if (!console->Closed()) {
    socket->Disconnect();
    NS_ProcessEventsUntil([&] { return console->Closed(); }, kCloseWait);
  }
  if (NS_FAILED(console->Failure())) {
    return Fail("the session ended", console->Failure(), Explanation(options, *console));
  }
  return 0;
}
