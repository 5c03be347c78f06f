// A connected socket for the negotiation tests, with the bytes both sides
// write during the negotiation: the server's as a test delivers them, the
// socket's exactly as they go on the wire.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "CountingNoise.h"
#include "SocketHarness.h"
#include "WireText.h"
#include "sasl/imSaslDigestMd5.h"

namespace wire {

// The socket's side, for the FakeListener's domain "example.com"; the
// texts that do not name the domain are in WireText.h.
constexpr char kRestartHeader[] =
    "<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\" "
    "to=\"example.com\" version=\"1.0\">";
constexpr char kHeaderWithoutVersion[] =
    "<stream:stream xmlns:stream=\"http://etherx.jabber.org/streams\" xmlns=\"jabber:client\" "
    "to=\"example.com\">";

inline std::string ClientHeader() { return std::string(kDeclaration) + kRestartHeader; }

// DIGEST-MD5 for "alice" with "secret" at "example.com", with the client
// nonce of CountingNoise. The values were computed independently with
// Python's hashlib.
constexpr char kDigestChallenge[] =
    "realm=\"example.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,"
    "algorithm=md5-sess";
constexpr char kDigestResponseValue[] = "e6796981e4400a9557ad64ec0ed4b832";
constexpr char kDigestServerProof[] = "rspauth=d757cc0d80326284127ac1d6f85609a4";
// The digest-response for `aRealm` and `aNonce` with the response value
// `aValue`.
inline std::string DigestResponse(std::string_view aRealm, std::string_view aNonce,
                                  std::string_view aValue) {
  return "username=\"alice\",realm=\"" + std::string(aRealm) + "\",nonce=\"" + std::string(aNonce) +
         "\",cnonce=\"AQIDBAUGBwgJCgsM\",nc=00000001,qop=auth,"
         "digest-uri=\"xmpp/example.com\",response=" +
         std::string(aValue) + ",charset=utf-8";
}

// The server's side.
inline std::string ServerHeader(std::string_view aId = "s1", std::string_view aVersion = "1.0") {
  std::string header =
      "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
      "from='example.com'";
  if (!aId.empty()) header += " id='" + std::string(aId) + "'";
  if (!aVersion.empty()) header += " version='" + std::string(aVersion) + "'";
  return header + ">";
}

// Gives a DIGEST-MD5 exchange in progress the fixed client nonce.
inline void FixNonce(SocketHarness& aHarness) {
  if (auto* digest = dynamic_cast<imSaslDigestMd5*>(aHarness.socket->SaslMechanism())) {
    digest->SetNonceSource(CountingNoise);
  }
}

// What the socket reports when a failure `aCode` from the server's input
// ends the connection: the owner hears of it, our stream end goes out and
// the transport stops.
inline std::vector<std::string> FailureEvents(nsresult aCode) {
  return {"error " + HexCode(aCode), "sent 2 stream:stream internal", "state 9",
          "disconnected " + HexCode(aCode), "state 0"};
}
}  // namespace wire

// A point of the negotiation: the listener's settings and what the server
// says to get there.
struct Stage {
  const char* name;
  std::function<void(FakeListener&)> configure;
  std::vector<std::string> server;
};

inline void PrintTo(const Stage* aStage, std::ostream* aOut) { *aOut << aStage->name; }

// Brings a fresh socket to `aStage`, with what it wrote and heard so far
// taken; a DIGEST-MD5 exchange gets the fixed client nonce.
inline void Reach(SocketHarness& aHarness, const Stage& aStage) {
  if (aStage.configure) aStage.configure(*aHarness.listener);
  ASSERT_EQ(NS_OK, aHarness.Connected());
  for (const std::string& bytes : aStage.server) {
    ASSERT_EQ(NS_OK, aHarness.Deliver(bytes)) << bytes;
    wire::FixNonce(aHarness);
  }
  aHarness.TakeWritten();
  aHarness.observer->Take();
}

// A socket that has written its first stream header; the header and the
// events so far are taken, so that a test sees only its own.
class NegotiationTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Connect()); }

  void Connect() {
    ASSERT_EQ(NS_OK, h.Connected());
    ASSERT_EQ(h.listener->useXmpp10 ? wire::ClientHeader()
                                    : std::string(wire::kDeclaration) + wire::kHeaderWithoutVersion,
              h.TakeWritten());
    h.observer->Take();
  }
  // Delivers server bytes that must be taken without a failure.
  void Feed(const std::string& aBytes) { ASSERT_EQ(NS_OK, h.Deliver(aBytes)) << aBytes; }
  // Logs in with PLAIN and reads the restarted stream's root; the features
  // after authentication are the test's to send.
  void Authenticate() {
    Feed(wire::ServerHeader() + wire::Features(wire::Mechanisms({"PLAIN"})));
    Feed(wire::Sasl("success"));
    Feed(wire::ServerHeader("s2"));
    h.TakeWritten();
    h.observer->Take();
  }
  nsIDOMDocument* Document() { return h.socket->Document(); }

  SocketHarness h;
};
