#include "ClientFixture.h"

#include "nsIModule.h"

extern "C" nsresult NSGetModule(nsIComponentManager*, nsIFile*, nsIModule**);

namespace {

constexpr char kServerHeader[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "from='example.com' id='s1' version='1.0'>";

nsCOMPtr<imclient::Settings> TestSettings() {
  nsCOMPtr<imclient::Settings> settings =
      new imclient::Settings(*imclient::Jid::Parse("alice@example.com/desk"), "secret");
  settings->SetServer("xmpp.example.com");
  // The fake transport has no TLS to start.
  settings->SetTls(imclient::Tls::kOff);
  return settings;
}

// The module, registered as a host that links it does.
void RegisterModule() {
  nsCOMPtr<nsIModule> module;
  ASSERT_EQ(NS_OK, NSGetModule(nullptr, nullptr, getter_AddRefs(module)));
  ASSERT_EQ(NS_OK, module->RegisterSelf(nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

ClientFixture::ClientFixture() : settings(TestSettings()), client(settings) {
  RegisterModule();
  client.OnEnd([this](const imclient::SessionEnd& aEnd) { ends.push_back(aEnd); });
}

void ClientFixture::LogIn() {
  ASSERT_EQ(NS_OK, client.Connect());
  ASSERT_EQ(NS_OK, network.LastTransport()->Report(NS_NET_STATUS_CONNECTED_TO));
  Deliver(std::string(kServerHeader) +
          "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
          "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
  Deliver("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
  Deliver(std::string(kServerHeader) +
          "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
  Deliver(
      "<iq id='bind_1' type='result'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
      "<jid>alice@example.com/desk</jid></bind></iq>");
  ASSERT_TRUE(client.IsReady());
  Written();
}

std::string ClientFixture::Written() {
  return std::exchange(network.LastTransport()->output->written, {});
}

void ClientFixture::Deliver(std::string_view aBytes) { network.LastPump()->Deliver(aBytes); }

void ClientFixture::Stop(nsresult aStatus) { network.LastPump()->Stop(aStatus); }

imclient::Jid Contact(std::string_view aText) { return *imclient::Jid::Parse(aText); }
