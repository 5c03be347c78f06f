// The XMPP socket through tinyproxy's HTTP CONNECT tunnel to a scripted
// server on 127.0.0.1: the stream in the clear, TLS started inside the
// tunnel for "ssl", and the proxy refusing a port it does not allow.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeNetwork.h"
#include "PeerClient.h"
#include "PeerProcess.h"
#include "nsPlatformSettings.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTrustAnchors[] = "security.trust_anchors";

// tinyproxy with its files in a folder of its own, stopped and removed
// after every test.
class TinyproxyTunnel : public ::testing::Test {
 protected:
  void SetUp() override {
    mProgram = PeerProcess::Find("tinyproxy");
    ASSERT_FALSE(mProgram.empty()) << "tinyproxy is not installed (Debian package tinyproxy)";
    char folder[] = "/tmp/tinyproxy-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    mFolder = folder;
    NS_SetPlatformSetting(kTrustAnchors, TestCertificates::Get().caFile);
  }

  void TearDown() override {
    mProxy.Stop();
    if (!mFolder.empty()) std::filesystem::remove_all(mFolder);
    NS_ClearPlatformSetting(kTrustAnchors);
  }

  // Starts tinyproxy with CONNECT allowed to `aAllowedPort` only, and points
  // the socket's listener at it.
  void StartProxy(uint16_t aAllowedPort) {
    const uint16_t port = PeerProcess::FreeLoopbackPort();
    ASSERT_NE(0, port);
    {
      std::ofstream config(mFolder / "tinyproxy.conf");
      config << "Port " << port << "\n"
             << "Listen 127.0.0.1\n"
             << "Allow 127.0.0.1\n"
             << "ConnectPort " << aAllowedPort << "\n"
             << "PidFile \"" << (mFolder / "tinyproxy.pid").string() << "\"\n"
             << "LogFile \"" << Log() << "\"\n"
             << "LogLevel Info\n"
             << "Timeout 30\n";
    }
    std::string error;
    ASSERT_TRUE(mProxy.Start(mProgram, {"-d", "-c", (mFolder / "tinyproxy.conf").string()},
                             (mFolder / "tinyproxy.out").string(), error))
        << error;
    ASSERT_TRUE(mProxy.WaitForPort(port, 10s)) << "tinyproxy did not start:\n" << ReadLog();
    s.listener->proxyInfo = new FakeProxyInfo("http", "127.0.0.1", port);
  }

  std::string Log() const { return (mFolder / "tinyproxy.log").string(); }

  std::string ReadLog() const {
    std::ifstream file(Log());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::string mProgram;
  std::filesystem::path mFolder;
  PeerProcess mProxy;
  PeerClient s;
};

class TinyproxyTunnelStream : public TinyproxyTunnel, public ::testing::WithParamInterface<bool> {};

TEST_P(TinyproxyTunnelStream, CarriesTheStreamToTheServer) {
  const bool ssl = GetParam();
  // The header must be the first thing through the tunnel: under TLS the
  // handshake comes first and the scripted server refuses plain bytes
  // before it.
  ScriptedServer server("127.0.0.1", {PeerClient::StreamThenEnd(ssl)});
  ASSERT_NO_FATAL_FAILURE(StartProxy(server.Port()));
  s.listener->server = "127.0.0.1";
  s.listener->serverPort = server.Port();
  s.listener->useSSL = ssl ? PR_TRUE : PR_FALSE;
  ASSERT_EQ(NS_OK, s.Open());

  ASSERT_EQ(NS_OK, s.socket->Connect());

  EXPECT_EQ(PeerClient::kStreamedAndEnded, s.RunUntilClosed()) << ReadLog();
  PRBool tlsStarted = PR_TRUE;
  s.socket->GetTlsStarted(&tlsStarted);
  EXPECT_FALSE(tlsStarted);
  PeerClient::ExpectScriptsPlayed(server);
  EXPECT_EQ(1, server.Accepted());
}

INSTANTIATE_TEST_SUITE_P(Tinyproxy, TinyproxyTunnelStream, ::testing::Bool(),
                         [](const auto& aInfo) { return aInfo.param ? "Ssl" : "Plain"; });

TEST_F(TinyproxyTunnel, RefusesAPortItDoesNotAllow) {
  const uint16_t allowed = PeerProcess::FreeLoopbackPort();
  ASSERT_NO_FATAL_FAILURE(StartProxy(allowed));
  s.listener->server = "127.0.0.1";
  s.listener->serverPort = allowed == 65535 ? allowed - 1 : allowed + 1;
  ASSERT_EQ(NS_OK, s.Open());

  ASSERT_EQ(NS_OK, s.socket->Connect());

  EXPECT_EQ((PeerClient::Events{"state 2", "state 3", "state 4", "error 0x807b0004",
                                "sent 2 stream:stream internal", "state 9",
                                "disconnected 0x80004005", "state 0"}),
            s.RunUntilClosed())
      << ReadLog();
}

}  // namespace
