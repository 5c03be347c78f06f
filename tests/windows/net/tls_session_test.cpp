// What the Schannel backend tells of a finished handshake: the protocol
// version and the channel binding types it can give.
#include <gtest/gtest.h>

#include <filesystem>

#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsIBadCertListener.h"
#include "nsITlsChannelBinding.h"
#include "nsPlatformSettings.h"

namespace {

constexpr char kTrustAnchors[] = "security.trust_anchors";

// Security callbacks that accept every problem they are asked about, and
// count the questions.
class AcceptEverything final : public nsIInterfaceRequestor, public nsIBadCertListener {
 public:
  NS_DECL_ISUPPORTS

  nsresult GetInterface(const nsIID& aIID, void** aResult) override {
    return QueryInterface(aIID, aResult);
  }
  nsresult NotifyCertProblem(nsISSLSocketControl*, nsresult, const nsACString&, const nsACString&,
                             PRBool* aAccept) override {
    ++asked;
    *aAccept = PR_TRUE;
    return NS_OK;
  }

  int asked = 0;

 private:
  ~AcceptEverything() override = default;
};

NS_IMPL_ISUPPORTS(AcceptEverything, nsIInterfaceRequestor, nsIBadCertListener)

// A certificate not meant for servers is no problem the owner may wave
// through: it is refused outright, as on the OpenSSL backend.
TEST(SchannelSession, RefusesACertificateForClientsWithoutAsking) {
  NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
  ScriptedServer server("127.0.0.1",
                        {{ScriptedServer::StartTls(TestCertificates::Get().clientOnly)}});
  nsCOMPtr<TransportProbe> probe = new TransportProbe;
  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", server.Port()));
  nsCOMPtr<AcceptEverything> owner = new AcceptEverything;
  probe->transport->SetSecurityCallbacks(owner);
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_ERROR_TLS_HANDSHAKE_FAILED, probe->stopStatus) << CodeName(probe->stopStatus);
  EXPECT_EQ(0, owner->asked);
  NS_ClearPlatformSetting(kTrustAnchors);
}

// The trust anchors setting is UTF-8 like every platform string, also
// where the file's name is not ASCII.
TEST(SchannelSession, ReadsTrustAnchorsFromAFileNamedInUtf8) {
  namespace fs = std::filesystem;
  const std::string utf8Name = "anchors-\xc3\xa4\xe2\x82\xac.pem";
  const fs::path ca(TestCertificates::Get().caFile);
  const fs::path copy =
      ca.parent_path() / fs::path(std::u8string(utf8Name.begin(), utf8Name.end()));
  fs::copy_file(ca, copy, fs::copy_options::overwrite_existing);
  const std::u8string copyName = copy.u8string();
  NS_SetPlatformSetting(kTrustAnchors, std::string(copyName.begin(), copyName.end()));
  ScriptedServer server("127.0.0.1", {{ScriptedServer::StartTls(TestCertificates::Get().good),
                                       ScriptedServer::Send("trusted"), ScriptedServer::Close()}});
  nsCOMPtr<TransportProbe> probe = new TransportProbe;
  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  EXPECT_EQ("trusted", probe->received);
  NS_ClearPlatformSetting(kTrustAnchors);
  fs::remove(copy);
}

TEST(SchannelSession, GoesOnWithoutTheClientCertificateAServerAsksFor) {
  NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
  ScriptedServer server("127.0.0.1",
                        {{ScriptedServer::StartTls(TestCertificates::Get().goodAskingForClient),
                          ScriptedServer::Expect("hello"), ScriptedServer::Send("welcome"),
                          ScriptedServer::Close()}});
  nsCOMPtr<TransportProbe> probe = new TransportProbe;
  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_EQ(NS_OK, probe->Write("hello"));
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  EXPECT_EQ("welcome", probe->received);
  EXPECT_TRUE(TransportProbe::RunUntil([&] { return server.Done(); }));
  for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
  NS_ClearPlatformSetting(kTrustAnchors);
}

TEST(SchannelSession, GivesItsVersionAndTheServerEndPoint) {
  NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
  const ServerIdentity& identity = TestCertificates::Get().good;
  ScriptedServer server("127.0.0.1",
                        {{ScriptedServer::StartTls(identity), ScriptedServer::Expect("done")}});
  nsCOMPtr<TransportProbe> probe = new TransportProbe;
  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK,
            probe->Control()->SetExpectedServerName(nsCString(TestCertificates::kServerName)));
  nsCOMPtr<nsITlsChannelBinding> binding =
      do_QueryInterface<nsITlsChannelBinding>(probe->Control());
  ASSERT_TRUE(binding);
  uint16_t version = 0;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, binding->GetProtocolVersion(&version));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) << CodeName(probe->stopStatus);

  ASSERT_EQ(NS_OK, binding->GetProtocolVersion(&version));
  EXPECT_TRUE(version == 0x0303 || version == 0x0304) << version;
  nsCString data;
  ASSERT_EQ(NS_OK, binding->GetChannelBinding(nsCString("tls-server-end-point"), data));
  EXPECT_TRUE(data == identity.certificateSha256);
  for (const char* type : {"tls-exporter", "tls-unique", "no-such-type"}) {
    EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, binding->GetChannelBinding(nsCString(type), data)) << type;
  }

  ASSERT_EQ(NS_OK, probe->Write("done"));
  EXPECT_TRUE(TransportProbe::RunUntil([&] { return server.Done(); }));
  for (const auto& failure : server.Failures()) ADD_FAILURE() << "server: " << failure;
  probe->transport->Close(NS_BASE_STREAM_CLOSED);
  NS_ClearPlatformSetting(kTrustAnchors);
}

}  // namespace
