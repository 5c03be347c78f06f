// Logs in, sends one message, logs out. The account comes from the
// environment: EXAMPLE_JID, IMXMPP_PASSWORD and EXAMPLE_TO; EXAMPLE_SERVER,
// EXAMPLE_PORT and EXAMPLE_CA are for a server that DNS does not know.
#include <cstdio>
#include <cstdlib>

#include "imclient/Client.h"
#include "nsIModule.h"

static std::string Env(const char* aName) { return std::getenv(aName) ? std::getenv(aName) : ""; }

int main() {
  const auto account = imclient::Jid::Parse(Env("EXAMPLE_JID"));
  const auto to = imclient::Jid::Parse(Env("EXAMPLE_TO"));
  if (!account || !to || NS_FAILED(NS_LoadModule("libimservice.so"))) return 2;
  nsCOMPtr<imclient::Settings> settings = new imclient::Settings(*account, Env("IMXMPP_PASSWORD"));
  settings->SetServer(Env("EXAMPLE_SERVER"), std::atoi(Env("EXAMPLE_PORT").c_str()));
  settings->SetTrustAnchors(Env("EXAMPLE_CA"));
  imclient::Client client(settings);
  client.OnReady([&] {
    client.Send(imclient::Message(*to, "Hello from imclient"));
    client.Disconnect();
  });
  const imclient::SessionEnd end = client.Run(std::chrono::seconds(30));
  // The code's name and meaning, then what the socket said beyond it (the
  // server's words on a refused login, the server it could not reach).
  std::printf("%s%s%s\n", end.text.c_str(), end.detail.empty() ? "" : ": ", end.detail.c_str());
  return end.Succeeded() ? 0 : 1;
}
