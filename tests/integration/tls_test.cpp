// TLS of the real socket transport against scripted servers on loopback:
// which certificates pass, which are refused and why, the owner's say over
// a refused one, and StartTLS in the middle of a plain stream.
#include <gtest/gtest.h>

#include <set>

#include "ScriptedServer.h"
#include "TransportProbe.h"
#include "nsIBadCertListener.h"
#include "nsMainLoop.h"
#include "nsPlatformSettings.h"

namespace {

constexpr char kTrustAnchors[] = "security.trust_anchors";
constexpr const char* kServerName = TestCertificates::kServerName;

const std::vector<nsresult> kConnectedStatuses = {
    NS_NET_STATUS_RESOLVING_HOST, NS_NET_STATUS_CONNECTING_TO, NS_NET_STATUS_CONNECTED_TO};
const std::vector<nsresult> kUnconnectedStatuses = {NS_NET_STATUS_RESOLVING_HOST,
                                                    NS_NET_STATUS_CONNECTING_TO};

// The owner's security callbacks: answers certificate problems from a set
// and remembers every question.
class CertProblemAnswerer final : public nsIInterfaceRequestor, public nsIBadCertListener {
 public:
  NS_DECL_ISUPPORTS

  std::set<nsresult> accept;
  struct Question {
    nsresult problem;
    std::string serverName;
    std::string certificateDer;
    bool onMainThread;
    bool withControl;
  };
  std::vector<Question> asked;

  nsresult GetInterface(const nsIID& aIID, void** aResult) override {
    return QueryInterface(aIID, aResult);
  }
  nsresult NotifyCertProblem(nsISSLSocketControl* aControl, nsresult aProblem,
                             const nsACString& aServerName, const nsACString& aCertificateDER,
                             PRBool* aAccept) override {
    asked.push_back(
        {aProblem, aServerName, aCertificateDER, NS_IsMainThread(), aControl != nullptr});
    *aAccept = accept.count(aProblem) ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }

 private:
  ~CertProblemAnswerer() override = default;
};

NS_IMPL_ISUPPORTS(CertProblemAnswerer, nsIInterfaceRequestor, nsIBadCertListener)

class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override { NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile); }
  void TearDown() override { NS_ClearPlatformSetting(kTrustAnchors); }

  static void ExpectScriptsPlayed(const ScriptedServer& aServer) {
    EXPECT_TRUE(TransportProbe::RunUntil([&] { return aServer.Done(); }));
    for (const auto& failure : aServer.Failures()) ADD_FAILURE() << "server: " << failure;
  }

  nsCOMPtr<TransportProbe> probe = new TransportProbe;
};

// The verdict on each certificate, with and without the owner's say.

struct VerdictCase {
  const char* name;
  ServerIdentity TestCertificates::*identity;
  // The name the certificate must carry; null: the host connected to.
  const char* expectedName;
  // The trust anchors setting; null: the test CA.
  const char* anchors;
  // The problems the owner accepts; null: no security callbacks at all.
  const std::set<nsresult>* accept;
  nsresult expected;
  // The problems the owner is asked about, in order.
  std::vector<nsresult> asked;
};

void PrintTo(const VerdictCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

const std::set<nsresult> kAcceptNothing = {};
const std::set<nsresult> kAcceptUntrusted = {NS_ERROR_TLS_CERT_UNTRUSTED};
const std::set<nsresult> kAcceptExpired = {NS_ERROR_TLS_CERT_EXPIRED};
const std::set<nsresult> kAcceptNameMismatch = {NS_ERROR_TLS_CERT_NAME_MISMATCH};

class TlsVerdictTest : public TlsTest, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(TlsVerdictTest, CertificateIsJudged) {
  const VerdictCase& c = GetParam();
  const ServerIdentity& identity = TestCertificates::Get().*c.identity;
  if (c.anchors) NS_SetPlatformSetting(kTrustAnchors, c.anchors);
  const bool connects = c.expected == NS_OK;
  ScriptedServer::Script script = {ScriptedServer::StartTls(identity)};
  if (connects) {
    script.push_back(ScriptedServer::Expect("hello"));
    script.push_back(ScriptedServer::Close());
  }
  ScriptedServer server("127.0.0.1", {script});
  ASSERT_EQ(NS_OK, probe->Create({"ssl"}, "127.0.0.1", server.Port()));
  if (c.expectedName) {
    ASSERT_EQ(NS_OK, probe->Control()->SetExpectedServerName(nsCString(c.expectedName)));
  }
  nsCOMPtr<CertProblemAnswerer> answerer = new CertProblemAnswerer;
  if (c.accept) {
    answerer->accept = *c.accept;
    probe->transport->SetSecurityCallbacks(answerer);
  }
  ASSERT_EQ(NS_OK, probe->Open());

  if (connects) {
    ASSERT_TRUE(probe->WaitForStatus(NS_NET_STATUS_CONNECTED_TO)) << CodeName(probe->stopStatus);
    ASSERT_EQ(NS_OK, probe->Write("hello"));
  }
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(c.expected, probe->stopStatus) << CodeName(probe->stopStatus);
  EXPECT_EQ(connects ? kConnectedStatuses : kUnconnectedStatuses, probe->statuses);

  std::vector<nsresult> asked;
  for (const auto& question : answerer->asked) {
    asked.push_back(question.problem);
    EXPECT_EQ(c.expectedName ? c.expectedName : "127.0.0.1", question.serverName);
    EXPECT_TRUE(question.certificateDer == identity.certificateDer);
    EXPECT_TRUE(question.onMainThread);
    EXPECT_TRUE(question.withControl);
  }
  EXPECT_EQ(c.asked, asked);
  // A refused handshake is the server's failure too; only the accepted
  // ones have a script to check.
  if (connects) ExpectScriptsPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(
    TlsCertificates, TlsVerdictTest,
    ::testing::Values(
        VerdictCase{
            "GoodForTheDomain", &TestCertificates::good, kServerName, nullptr, nullptr, NS_OK, {}},
        VerdictCase{"GoodForTheAddressConnectedTo",
                    &TestCertificates::good,
                    nullptr,
                    nullptr,
                    nullptr,
                    NS_OK,
                    {}},
        VerdictCase{"GoodButForAnotherExpectedName",
                    &TestCertificates::good,
                    "other.test",
                    nullptr,
                    nullptr,
                    NS_ERROR_TLS_CERT_NAME_MISMATCH,
                    {}},
        VerdictCase{"WrongName",
                    &TestCertificates::wrongName,
                    kServerName,
                    nullptr,
                    nullptr,
                    NS_ERROR_TLS_CERT_NAME_MISMATCH,
                    {}},
        VerdictCase{"Expired",
                    &TestCertificates::expired,
                    kServerName,
                    nullptr,
                    nullptr,
                    NS_ERROR_TLS_CERT_EXPIRED,
                    {}},
        VerdictCase{"SelfSigned",
                    &TestCertificates::selfSigned,
                    kServerName,
                    nullptr,
                    nullptr,
                    NS_ERROR_TLS_CERT_UNTRUSTED,
                    {}},
        VerdictCase{"UntrustedIssuer",
                    &TestCertificates::untrustedIssuer,
                    kServerName,
                    nullptr,
                    nullptr,
                    NS_ERROR_TLS_CERT_UNTRUSTED,
                    {}},
        VerdictCase{"GoodWithoutTheTestAnchors",
                    &TestCertificates::good,
                    kServerName,
                    "",
                    nullptr,
                    NS_ERROR_TLS_CERT_UNTRUSTED,
                    {}},
        VerdictCase{"AnchorsFileMissing",
                    &TestCertificates::good,
                    kServerName,
                    "/nonexistent/imservice/ca.pem",
                    nullptr,
                    NS_ERROR_TLS_HANDSHAKE_FAILED,
                    {}},
        VerdictCase{"SelfSignedAccepted",
                    &TestCertificates::selfSigned,
                    kServerName,
                    nullptr,
                    &kAcceptUntrusted,
                    NS_OK,
                    {NS_ERROR_TLS_CERT_UNTRUSTED}},
        VerdictCase{"WrongNameAccepted",
                    &TestCertificates::wrongName,
                    kServerName,
                    nullptr,
                    &kAcceptNameMismatch,
                    NS_OK,
                    {NS_ERROR_TLS_CERT_NAME_MISMATCH}},
        VerdictCase{"ExpiredAccepted",
                    &TestCertificates::expired,
                    kServerName,
                    nullptr,
                    &kAcceptExpired,
                    NS_OK,
                    {NS_ERROR_TLS_CERT_EXPIRED}},
        VerdictCase{"SelfSignedDeclined",
                    &TestCertificates::selfSigned,
                    kServerName,
                    nullptr,
                    &kAcceptNothing,
                    NS_ERROR_TLS_CERT_UNTRUSTED,
                    {NS_ERROR_TLS_CERT_UNTRUSTED}},
        VerdictCase{"AcceptingOneProblemLeavesTheOthers",
                    &TestCertificates::selfSigned,
                    "other.test",
                    nullptr,
                    &kAcceptUntrusted,
                    NS_ERROR_TLS_CERT_NAME_MISMATCH,
                    {NS_ERROR_TLS_CERT_UNTRUSTED, NS_ERROR_TLS_CERT_NAME_MISMATCH}},
        VerdictCase{"GoodNeverAsks",
                    &TestCertificates::good,
                    kServerName,
                    nullptr,
                    &kAcceptNothing,
                    NS_OK,
                    {}}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// What the client's hello carries: the expected name as SNI, and the ALPN
// protocols only when asked for; a server that chooses none is accepted.
TEST_F(TlsTest, HelloCarriesTheServerNameAndTheAskedProtocols) {
  struct Case {
    const char* name;
    const char* alpn;
    std::string hello;
  };
  const Case cases[] = {
      {"none asked", nullptr, std::string("sni=") + kServerName + " alpn="},
      {"xmpp-client", "xmpp-client", std::string("sni=") + kServerName + " alpn=xmpp-client"},
      {"two, the server takes the one it knows", "h2,xmpp-client",
       std::string("sni=") + kServerName + " alpn=h2,xmpp-client"},
      {"none the server knows", "h2", std::string("sni=") + kServerName + " alpn=h2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server("127.0.0.1",
                          {{ScriptedServer::StartTls(TestCertificates::Get().good),
                            ScriptedServer::Send("<secure/>"), ScriptedServer::Close()}});
    nsCOMPtr<TransportProbe> client = new TransportProbe;
    ASSERT_EQ(NS_OK, client->Create({"ssl"}, "127.0.0.1", server.Port()));
    nsCOMPtr<nsISSLSocketControl> control = client->Control();
    ASSERT_EQ(NS_OK, control->SetExpectedServerName(nsCString(kServerName)));
    if (c.alpn) {
      ASSERT_EQ(NS_OK, control->SetAlpnProtocols(nsCString(c.alpn)));
    }
    ASSERT_EQ(NS_OK, client->Open());

    ASSERT_TRUE(client->WaitForStop());
    EXPECT_EQ(NS_OK, client->stopStatus) << CodeName(client->stopStatus);
    EXPECT_EQ("<secure/>", client->received);
    EXPECT_EQ(std::vector<std::string>{c.hello}, server.TlsHellos());
    EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, control->SetAlpnProtocols(nsCString("xmpp-client")));
    ExpectScriptsPlayed(server);
  }

  nsCOMPtr<TransportProbe> client = new TransportProbe;
  ASSERT_EQ(NS_OK, client->Create({"ssl"}, "127.0.0.1", 5222));
  for (const std::string& bad : {std::string(), std::string(","), std::string("a,,b"),
                                 std::string("xmpp-client,"), std::string(256, 'x')}) {
    EXPECT_EQ(NS_ERROR_INVALID_ARG, client->Control()->SetAlpnProtocols(bad)) << bad;
  }
}

// StartTLS after a plain exchange, the way XMPP does it.

TEST_F(TlsTest, StartTlsSwitchesMidStream) {
  ScriptedServer server(
      "127.0.0.1",
      {{ScriptedServer::Send("<features/>"), ScriptedServer::Expect("<starttls/>"),
        ScriptedServer::Send("<proceed/>"), ScriptedServer::StartTls(TestCertificates::Get().good),
        ScriptedServer::Expect("<stream>"), ScriptedServer::Send("<secure/>"),
        ScriptedServer::Close()}});
  ASSERT_EQ(NS_OK, probe->Create({"starttls"}, "127.0.0.1", server.Port()));
  nsCOMPtr<nsISSLSocketControl> control = probe->Control();
  ASSERT_TRUE(control);
  ASSERT_EQ(NS_OK, control->SetExpectedServerName(nsCString(kServerName)));
  ASSERT_EQ(NS_OK, probe->Open());

  ASSERT_TRUE(probe->WaitForReceived(11));
  EXPECT_EQ("<features/>", probe->received);
  ASSERT_EQ(NS_OK, probe->Write("<starttls/>"));
  ASSERT_TRUE(probe->WaitForReceived(21));
  EXPECT_EQ("<features/><proceed/>", probe->received);

  ASSERT_EQ(NS_OK, control->StartTLS());
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, control->StartTLS());
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED,
            control->SetExpectedServerName(nsCString(TestCertificates::kOtherName)));
  // Written while the handshake runs: it must wait for it and go encrypted.
  ASSERT_EQ(NS_OK, probe->Write("<stream>"));

  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_OK, probe->stopStatus) << CodeName(probe->stopStatus);
  EXPECT_EQ("<features/><proceed/><secure/>", probe->received);
  EXPECT_EQ(kConnectedStatuses, probe->statuses);
  ExpectScriptsPlayed(server);
}

// Bytes that came in the clear before the switch but were not read yet
// stay readable as they came, ahead of the first decrypted ones.
TEST_F(TlsTest, StartTlsKeepsUnreadPlainBytes) {
  ScriptedServer server(
      "127.0.0.1",
      {{ScriptedServer::Send("<proceed/>"), ScriptedServer::StartTls(TestCertificates::Get().good),
        ScriptedServer::Send("<secure/>"), ScriptedServer::Close()}});
  ASSERT_EQ(NS_OK, probe->Create({"starttls"}, "127.0.0.1", server.Port()));
  nsCOMPtr<nsIInputStream> input;
  nsCOMPtr<nsIOutputStream> output;
  ASSERT_EQ(NS_OK, probe->transport->OpenInputStream(0, 0, 0, getter_AddRefs(input)));
  ASSERT_EQ(NS_OK, probe->transport->OpenOutputStream(1, 0, 0, getter_AddRefs(output)));
  auto availableAtLeast = [&](uint32_t aCount) {
    return TransportProbe::RunUntil([&] {
      uint32_t available = 0;
      return NS_SUCCEEDED(input->Available(&available)) && available >= aCount;
    });
  };
  ASSERT_TRUE(availableAtLeast(10));

  ASSERT_EQ(NS_OK, probe->Control()->StartTLS());
  ASSERT_TRUE(availableAtLeast(19));
  char buffer[64];
  uint32_t read = 0;
  ASSERT_EQ(NS_OK, input->Read(buffer, sizeof buffer, &read));
  EXPECT_EQ("<proceed/><secure/>", std::string(buffer, read));

  output->Close();
  input->Close();
  ExpectScriptsPlayed(server);
}

TEST_F(TlsTest, StartTlsWithARefusedCertificateStopsTheTransport) {
  ScriptedServer server("127.0.0.1",
                        {{ScriptedServer::Send("<proceed/>"),
                          ScriptedServer::StartTls(TestCertificates::Get().wrongName)}});
  ASSERT_EQ(NS_OK, probe->Create({"starttls"}, "127.0.0.1", server.Port()));
  ASSERT_EQ(NS_OK, probe->Control()->SetExpectedServerName(nsCString(kServerName)));
  ASSERT_EQ(NS_OK, probe->Open());
  ASSERT_TRUE(probe->WaitForReceived(10));
  ASSERT_EQ(NS_OK, probe->Control()->StartTLS());
  ASSERT_EQ(NS_OK, probe->Write("<never sent in the clear/>"));
  ASSERT_TRUE(probe->WaitForStop());
  EXPECT_EQ(NS_ERROR_TLS_CERT_NAME_MISMATCH, probe->stopStatus) << CodeName(probe->stopStatus);
}

}  // namespace
