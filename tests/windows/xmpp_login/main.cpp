// A Windows host of the XMPP socket for the login test
// (tests/windows/xmpp_login_test.py): loads imservice.dll, creates the
// socket by its contract ID, logs in with STARTTLS and SASL, sends a
// message to its own bound address and waits for it to come back; or, with
// --expect-error, checks that the connection ends with that failure. With
// --ssl yes, TLS starts with the first byte instead of STARTTLS; with
// --mechanisms, the listener asks for the socket's extensions
// (imIXmppSocketOptions) and allows those SASL mechanisms.
//   xmpp_login.exe --jid USER@DOMAIN --server HOST --port PORT --ca FILE
//                  [--ssl yes] [--mechanisms NAMES] [--expect-error NAME]
// The password comes from IMXMPP_PASSWORD. Exit 0 when all went as
// expected, 1 otherwise, 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imErrorNames.h"
#include "imIXmppSocket.h"
#include "imIXmppSocketOptions.h"
#include "nsIDOMDocument.h"
#include "nsIModule.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

namespace {

constexpr char kClientNamespace[] = "jabber:client";
constexpr char kMessageId[] = "windows-login-1";
constexpr char kBody[] = "Hello from Windows";
constexpr auto kWait = std::chrono::seconds(30);

struct Options {
  std::string user;
  std::string domain;
  std::string server;
  int port = 0;
  std::string ca;
  std::string expectError;
  bool ssl = false;
  std::string mechanisms;
};

// The account's settings, as every owner answers them.
class SettingsBase : public imIXmppSocketListener {
 public:
  explicit SettingsBase(const Options& aOptions) : mOptions(aOptions) {}

  nsresult GetUsername(nsAString& a) override { return Wide(a, mOptions.user); }
  nsresult GetPassword(nsAString& a) override {
    const char* password = std::getenv("IMXMPP_PASSWORD");
    return Wide(a, password ? password : "");
  }
  nsresult GetResource(nsAString& a) override { return Wide(a, "windows"); }
  nsresult GetDomain(nsACString& a) override {
    a = mOptions.domain;
    return NS_OK;
  }
  nsresult GetDefaultPort(int32_t* a) override {
    *a = 5222;
    return NS_OK;
  }
  nsresult GetServer(nsACString& a) override {
    a = mOptions.server;
    return NS_OK;
  }
  nsresult GetServerPort(int32_t* a) override {
    *a = mOptions.port;
    return NS_OK;
  }
  nsresult GetProxyInfo(nsIProxyInfo** a) override {
    *a = nullptr;
    return NS_OK;
  }
  nsresult GetUseSSL(PRBool* a) override { return Answer(a, mOptions.ssl ? PR_TRUE : PR_FALSE); }
  nsresult GetUseXmpp10(PRBool* a) override { return Answer(a, PR_TRUE); }
  nsresult GetUseTLS(PRBool* a) override { return Answer(a, mOptions.ssl ? PR_FALSE : PR_TRUE); }
  nsresult GetUseAnonymous(PRBool* a) override { return Answer(a, PR_FALSE); }
  nsresult GetUsePlainPassword(PRBool* a) override { return Answer(a, PR_FALSE); }
  nsresult GetSkipAuthentication(PRBool* a) override { return Answer(a, PR_FALSE); }

 protected:
  ~SettingsBase() override = default;
  static nsresult Wide(nsAString& aOut, const std::string& aValue) {
    aOut = NS_ConvertUTF8toUTF16(aValue);
    return NS_OK;
  }
  static nsresult Answer(PRBool* aOut, PRBool aValue) {
    *aOut = aValue;
    return NS_OK;
  }

  const Options mOptions;
};

// An owner that sees the original behaviour.
class Settings final : public SettingsBase {
 public:
  NS_DECL_ISUPPORTS
  using SettingsBase::SettingsBase;

 private:
  ~Settings() override = default;
};
NS_IMPL_ISUPPORTS(Settings, imIXmppSocketListener)

// An owner that asks for the extensions, with the mechanisms it allows.
class ExtendedSettings final : public SettingsBase, public imIXmppSocketOptions {
 public:
  NS_DECL_ISUPPORTS
  using SettingsBase::SettingsBase;

  nsresult GetSaslMechanisms(nsACString& a) override {
    a = mOptions.mechanisms;
    return NS_OK;
  }
  nsresult GetTryEveryServer(PRBool* a) override { return Answer(a, PR_FALSE); }
  nsresult GetUseDirectTls(PRBool* a) override { return Answer(a, PR_FALSE); }
  nsresult GetKeepAliveInterval(uint32_t* a) override {
    *a = 0;
    return NS_OK;
  }
  nsresult GetKeepAliveTimeout(uint32_t* a) override {
    *a = 0;
    return NS_OK;
  }

 private:
  ~ExtendedSettings() override = default;
};
NS_IMPL_ISUPPORTS(ExtendedSettings, imIXmppSocketListener, imIXmppSocketOptions)

class Events final : public imIXmppSocketObserver {
 public:
  NS_DECL_ISUPPORTS

  bool ready = false;
  bool closed = false;
  bool echoed = false;
  nsresult failure = NS_OK;
  std::string resource;

  nsresult OnReady() override {
    ready = true;
    return NS_OK;
  }
  nsresult OnDisconnected(nsresult) override { return NS_OK; }
  nsresult OnError(nsresult aError, uint32_t) override {
    failure = aError;
    std::printf("error %s\n", IM_DescribeResult(aError).c_str());
    return NS_OK;
  }
  nsresult OnResourceBound(const nsAString& aResource) override {
    resource = NS_ConvertUTF16toUTF8(aResource);
    std::printf("bound resource %s\n", resource.c_str());
    return NS_OK;
  }
  nsresult OnElementReceived(nsIDOMElement* aElement, uint16_t aKind) override {
    if (aKind != ELEMENT_KIND_TOP_LEVEL) return NS_OK;
    nsString name;
    nsString id;
    aElement->GetLocalName(name);
    aElement->GetAttribute(NS_ConvertUTF8toUTF16("id"), id);
    if (NS_ConvertUTF16toUTF8(name) == "message" && NS_ConvertUTF16toUTF8(id) == kMessageId) {
      echoed = true;
    }
    return NS_OK;
  }
  nsresult OnElementSent(nsIDOMElement* aElement, uint16_t aKind, PRBool) override {
    if (aKind != ELEMENT_KIND_TOP_LEVEL) return NS_OK;
    nsString name;
    nsString mechanism;
    aElement->GetLocalName(name);
    if (NS_ConvertUTF16toUTF8(name) == "auth") {
      aElement->GetAttribute(NS_ConvertUTF8toUTF16("mechanism"), mechanism);
      std::printf("auth with %s\n", NS_ConvertUTF16toUTF8(mechanism).c_str());
    }
    return NS_OK;
  }
  nsresult OnStateChange(uint32_t aState) override {
    std::printf("state %u\n", aState);
    if (aState == STATUS_CLOSED) closed = true;
    return NS_OK;
  }

 private:
  ~Events() override = default;
};
NS_IMPL_ISUPPORTS(Events, imIXmppSocketObserver)

bool ParseOptions(int argc, char** argv, Options& aOptions) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const std::string value = argv[i + 1];
    if (name == "--jid" && value.find('@') != std::string::npos) {
      aOptions.user = value.substr(0, value.find('@'));
      aOptions.domain = value.substr(value.find('@') + 1);
    } else if (name == "--server") {
      aOptions.server = value;
    } else if (name == "--port") {
      aOptions.port = std::atoi(value.c_str());
    } else if (name == "--ca") {
      aOptions.ca = value;
    } else if (name == "--expect-error") {
      aOptions.expectError = value;
    } else if (name == "--ssl" && value == "yes") {
      aOptions.ssl = true;
    } else if (name == "--mechanisms" && !value.empty()) {
      aOptions.mechanisms = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && !aOptions.user.empty() && aOptions.port > 0;
}

// <message to=OWN-ADDRESS type="chat" id=kMessageId><body>kBody</body></message>
nsCOMPtr<nsIDOMElement> MessageTo(const std::string& aTo) {
  nsCOMPtr<nsIDOMDOMImplementation> dom =
      do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID);
  nsCOMPtr<nsIDOMDocument> document;
  if (!dom ||
      NS_FAILED(dom->CreateDocument(nsString(), nsString(), nullptr, getter_AddRefs(document)))) {
    return nullptr;
  }
  const nsString ns = NS_ConvertUTF8toUTF16(kClientNamespace);
  nsCOMPtr<nsIDOMElement> message;
  nsCOMPtr<nsIDOMElement> body;
  nsCOMPtr<nsIDOMText> text;
  document->CreateElementNS(ns, NS_ConvertUTF8toUTF16("message"), getter_AddRefs(message));
  document->CreateElementNS(ns, NS_ConvertUTF8toUTF16("body"), getter_AddRefs(body));
  document->CreateTextNode(NS_ConvertUTF8toUTF16(kBody), getter_AddRefs(text));
  if (!message || !body || !text) return nullptr;
  message->SetAttribute(NS_ConvertUTF8toUTF16("to"), NS_ConvertUTF8toUTF16(aTo));
  message->SetAttribute(NS_ConvertUTF8toUTF16("type"), NS_ConvertUTF8toUTF16("chat"));
  message->SetAttribute(NS_ConvertUTF8toUTF16("id"), NS_ConvertUTF8toUTF16(kMessageId));
  body->AppendChild(text, nullptr);
  message->AppendChild(body, nullptr);
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: xmpp_login --jid USER@DOMAIN --server HOST --port PORT --ca FILE "
                 "[--ssl yes] [--mechanisms NAMES] [--expect-error NAME]\n");
    return 2;
  }
  nsresult rv = NS_LoadModule("imservice.dll");
  if (NS_FAILED(rv)) {
    std::fprintf(stderr, "cannot load imservice.dll: %s\n", IM_DescribeResult(rv).c_str());
    return 1;
  }
  NS_SetPlatformSetting("security.trust_anchors", options.ca);
  nsCOMPtr<imIXmppSocket> socket = do_CreateInstance<imIXmppSocket>(IM_XMPPSOCKET_CONTRACTID, &rv);
  if (!socket) {
    std::fprintf(stderr, "no XMPP socket: %s\n", IM_DescribeResult(rv).c_str());
    return 1;
  }
  nsCOMPtr<imIXmppSocketListener> settings;
  if (options.mechanisms.empty()) {
    settings = new Settings(options);
  } else {
    settings = new ExtendedSettings(options);
  }
  nsCOMPtr<Events> events = new Events;
  rv = socket->Open(settings, events);
  if (NS_SUCCEEDED(rv)) rv = socket->Connect();
  if (NS_FAILED(rv)) {
    std::fprintf(stderr, "cannot connect: %s\n", IM_DescribeResult(rv).c_str());
    return 1;
  }
  NS_ProcessEventsUntil([&] { return events->ready || events->closed; }, kWait);

  if (!options.expectError.empty()) {
    NS_ProcessEventsUntil([&] { return events->closed; }, kWait);
    const char* name = IM_ErrorName(events->failure);
    const bool expected = !events->ready && events->closed && name && options.expectError == name;
    std::printf("%s\n", expected ? "refused as expected" : "not refused as expected");
    return expected ? 0 : 1;
  }

  if (!events->ready) {
    std::fprintf(stderr, "no session: %s\n", IM_DescribeResult(events->failure).c_str());
    return 1;
  }
  PRBool startTls = PR_FALSE;
  socket->GetTlsStarted(&startTls);
  const bool tls = options.ssl || startTls;
  nsCString peer;
  socket->GetPeerAddress(peer);
  std::printf("logged in, TLS %s, server %s\n",
              options.ssl ? "from the first byte"
              : startTls  ? "by STARTTLS"
                          : "off",
              peer.c_str());
  // To the bound address: a bare one would wait for this client's
  // presence.
  nsCOMPtr<nsIDOMElement> message =
      MessageTo(options.user + "@" + options.domain + "/" + events->resource);
  rv = message ? socket->Send(message, ELEMENT_KIND_TOP_LEVEL) : NS_ERROR_OUT_OF_MEMORY;
  if (NS_SUCCEEDED(rv)) {
    NS_ProcessEventsUntil([&] { return events->echoed || events->closed; }, kWait);
  }
  std::printf("%s\n", events->echoed ? "message came back" : "no message came back");
  socket->Disconnect();
  NS_ProcessEventsUntil([&] { return events->closed; }, std::chrono::seconds(5));
  return tls && events->echoed && events->closed && NS_SUCCEEDED(rv) ? 0 : 1;
}
