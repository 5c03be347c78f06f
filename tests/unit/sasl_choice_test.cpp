// The mechanism chosen for an owner that answers imIXmppSocketOptions: the
// strongest offered and allowed one, SCRAM bound to the TLS connection with
// the type the server takes, the downgrade flag, IM_ERROR_NO_MECHANISM; and
// a SCRAM exchange through the socket up to the server's refusals, whose
// reasons reach the observer.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "NegotiationFixture.h"
#include "sasl/imSaslBase64.h"
#include "sasl/imSaslScram.h"

namespace {

using namespace wire;

constexpr uint16_t kTls12 = 0x0303;
constexpr uint16_t kTls13 = 0x0304;
const std::map<std::string, std::string> kAllBindings = {
    {"tls-exporter", std::string(32, 'x')},
    {"tls-server-end-point", std::string(32, 'e')},
    {"tls-unique", std::string(12, 'u')}};

// A stream over "ssl" whose root has arrived, for an owner with options.
class SaslOptionsTest : public NegotiationTest {
 protected:
  void SetUp() override {
    h.listener->answersOptions = true;
    h.listener->useSSL = PR_TRUE;
    NegotiationTest::SetUp();
    Feed(ServerHeader());
    h.observer->Take();
    h.listener->asked.clear();
  }
  // A new connection of the same socket, for another offer: one stream
  // takes one.
  void Reconnect() {
    ASSERT_EQ(NS_OK, h.socket->Disconnect());
    h.Pump()->Stop(NS_BASE_STREAM_CLOSED);
    ASSERT_NO_FATAL_FAILURE(SetUp());
  }
  // The TLS connection as the transport's control describes it.
  void Tls(uint16_t aVersion, std::map<std::string, std::string> aBindings) {
    h.Transport()->security->protocolVersion = aVersion;
    h.Transport()->security->bindings = std::move(aBindings);
  }
  // The mechanism and the decoded initial response of the auth element
  // written; empty when none was.
  std::pair<std::string, std::string> TakeAuth() {
    const std::string written = h.TakeWritten();
    const std::string open = "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"";
    if (!written.starts_with(open)) return {};
    const size_t nameEnd = written.find('"', open.size());
    const std::string name = written.substr(open.size(), nameEnd - open.size());
    const size_t textStart = written.find('>', nameEnd) + 1;
    const size_t textEnd = written.find("</auth>", textStart);
    nsCString initial;
    if (textEnd != std::string::npos) {
      EXPECT_TRUE(imSaslDecodeBase64(written.substr(textStart, textEnd - textStart), initial));
    }
    return {name, initial};
  }
};

struct OptionsCase {
  const char* name;
  std::string features;
  const char* allowed;
  PRBool useAnonymous;
  // 0: the TLS handshake is not done.
  uint16_t tlsVersion;
  std::map<std::string, std::string> bindings;
  // Empty: IM_ERROR_NO_MECHANISM.
  const char* mechanism;
  // How the initial response begins.
  std::string initial;
};

void PrintTo(const OptionsCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class SaslOptionsChoice : public SaslOptionsTest,
                          public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(SaslOptionsChoice, PicksTheStrongestAllowed) {
  const OptionsCase& row = GetParam();
  h.listener->saslMechanisms = row.allowed;
  h.listener->useAnonymous = row.useAnonymous;
  Tls(row.tlsVersion, row.bindings);

  const nsresult result = h.Deliver(Features(row.features));

  if (!*row.mechanism) {
    EXPECT_EQ(IM_ERROR_NO_MECHANISM, result);
    EXPECT_EQ(kStreamClose, h.TakeWritten());
    EXPECT_EQ(nullptr, h.socket->SaslMechanism());
    return;
  }
  EXPECT_EQ(NS_OK, result);
  const auto [mechanism, initial] = TakeAuth();
  EXPECT_EQ(row.mechanism, mechanism);
  EXPECT_TRUE(initial.starts_with(row.initial)) << initial;
}

std::string Bindings(std::initializer_list<const char*> aTypes) {
  std::string text = "<sasl-channel-binding xmlns='urn:xmpp:sasl-cb:0'>";
  for (const char* type : aTypes) text += "<channel-binding type='" + std::string(type) + "'/>";
  return text + "</sasl-channel-binding>";
}

const std::string kEverything =
    Mechanisms({"PLAIN", "DIGEST-MD5", "SCRAM-SHA-1", "SCRAM-SHA-256", "SCRAM-SHA-512",
                "SCRAM-SHA-1-PLUS", "SCRAM-SHA-256-PLUS", "SCRAM-SHA-512-PLUS"});
const std::string kProsody = Mechanisms({"SCRAM-SHA-1", "PLAIN"});
const std::string kEjabberd = Mechanisms({"PLAIN", "SCRAM-SHA-1-PLUS", "SCRAM-SHA-1"});

INSTANTIATE_TEST_SUITE_P(
    , SaslOptionsChoice,
    ::testing::Values(
        OptionsCase{"StrongestOfAll", kEverything, "", PR_FALSE, kTls13, kAllBindings,
                    "SCRAM-SHA-512-PLUS", "p=tls-unique,,n=alice,r="},
        // Without channel binding the -PLUS names are passed over; a server
        // that offers them takes "n".
        OptionsCase{"StrongestWithoutTls",
                    kEverything,
                    "",
                    PR_FALSE,
                    0,
                    {},
                    "SCRAM-SHA-512",
                    "n,,n=alice,r="},
        OptionsCase{"ProsodyOverTls", kProsody, "", PR_FALSE, kTls13, kAllBindings, "SCRAM-SHA-1",
                    "y,,n=alice,r="},
        OptionsCase{
            "ProsodyWithoutTls", kProsody, "", PR_FALSE, 0, {}, "SCRAM-SHA-1", "n,,n=alice,r="},
        // A server that lists no types takes tls-unique.
        OptionsCase{"EjabberdOverTls13", kEjabberd, "", PR_FALSE, kTls13, kAllBindings,
                    "SCRAM-SHA-1-PLUS", "p=tls-unique,,"},
        OptionsCase{"EjabberdOverTls12", kEjabberd, "", PR_FALSE, kTls12, kAllBindings,
                    "SCRAM-SHA-1-PLUS", "p=tls-unique,,"},
        OptionsCase{"OnlyTheExporterAtHand",
                    kEjabberd,
                    "",
                    PR_FALSE,
                    kTls12,
                    {{"tls-exporter", std::string(32, 'x')}},
                    "SCRAM-SHA-1",
                    "n,,n=alice,r="},
        // A connection that gives no binding data cannot bind: no "y".
        OptionsCase{
            "NoBindingData", kProsody, "", PR_FALSE, kTls12, {}, "SCRAM-SHA-1", "n,,n=alice,r="},
        OptionsCase{"ServerListsTheEndPoint", kEjabberd + Bindings({"tls-server-end-point"}), "",
                    PR_FALSE, kTls13, kAllBindings, "SCRAM-SHA-1-PLUS", "p=tls-server-end-point,,"},
        OptionsCase{"ServerListsEveryType",
                    kEjabberd + Bindings({"tls-unique", "tls-server-end-point", "tls-exporter"}),
                    "", PR_FALSE, kTls13, kAllBindings, "SCRAM-SHA-1-PLUS", "p=tls-exporter,,"},
        OptionsCase{"ServerListsTlsUnique", kEjabberd + Bindings({"tls-unique"}), "", PR_FALSE,
                    kTls12, kAllBindings, "SCRAM-SHA-1-PLUS", "p=tls-unique,,"},
        OptionsCase{"ServerListsNoTypeInCommon", kEjabberd + Bindings({"tls-foo"}), "", PR_FALSE,
                    kTls13, kAllBindings, "SCRAM-SHA-1", "n,,n=alice,r="},
        OptionsCase{"OwnerAllowsNoBinding", kEjabberd, "SCRAM-SHA-1 PLAIN", PR_FALSE, kTls13,
                    kAllBindings, "SCRAM-SHA-1", "n,,n=alice,r="},
        OptionsCase{"OwnerAllowsOnlyPlain", kEverything, "PLAIN", PR_FALSE, kTls13, kAllBindings,
                    "PLAIN", std::string("\0alice\0secret", 13)},
        OptionsCase{"AllowedNamesWithSpaces",
                    kEverything,
                    "  SCRAM-SHA-256 \t DIGEST-MD5  ",
                    PR_FALSE,
                    0,
                    {},
                    "SCRAM-SHA-256",
                    "n,,"},
        OptionsCase{"DigestMd5OverPlain",
                    Mechanisms({"PLAIN", "DIGEST-MD5"}),
                    "",
                    PR_FALSE,
                    0,
                    {},
                    "DIGEST-MD5",
                    ""},
        OptionsCase{"NothingAllowedIsOffered", kProsody, "DIGEST-MD5 SCRAM-SHA-256", PR_FALSE,
                    kTls13, kAllBindings, "", ""},
        OptionsCase{"NothingKnownIsOffered",
                    Mechanisms({"X-OAUTH2", "scram-sha-1"}),
                    "",
                    PR_FALSE,
                    0,
                    {},
                    "",
                    ""},
        OptionsCase{"Anonymous",
                    Mechanisms({"SCRAM-SHA-1", "ANONYMOUS"}),
                    "",
                    PR_TRUE,
                    0,
                    {},
                    "ANONYMOUS",
                    ""},
        OptionsCase{"AnonymousNotOffered", kEverything, "", PR_TRUE, 0, {}, "", ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Each mechanism of the documented order is taken over every one after it.
TEST_F(SaslOptionsTest, FollowsTheDocumentedOrder) {
  Tls(kTls13, kAllBindings);
  std::vector<std::string> order;
  const std::string names = IM_SASL_MECHANISMS;
  for (size_t at = 0; at < names.size();) {
    const size_t end = std::min(names.find(' ', at), names.size());
    order.push_back(names.substr(at, end - at));
    at = end + 1;
  }
  for (size_t first = 0; first < order.size(); ++first) {
    if (first > 0) {
      ASSERT_NO_FATAL_FAILURE(Reconnect());
      Tls(kTls13, kAllBindings);
    }
    std::string offer = "<mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>";
    for (size_t i = order.size(); i-- > first;) offer += "<mechanism>" + order[i] + "</mechanism>";
    ASSERT_EQ(NS_OK, h.Deliver(Features(offer + "</mechanisms>")));
    EXPECT_EQ(order[first], TakeAuth().first);
  }
}

TEST_F(SaslOptionsTest, AsksForTheAllowedMechanismsFirst) {
  Feed(Features(kProsody));
  // After the questions of the features step.
  const std::vector<std::string>& asked = h.listener->asked;
  ASSERT_GE(asked.size(), 5u);
  EXPECT_EQ(std::vector<std::string>({"GetUseAnonymous", "GetSaslMechanisms", "GetUsername",
                                      "GetPassword", "GetDomain"}),
            std::vector<std::string>(asked.end() - 5, asked.end()));

  ASSERT_NO_FATAL_FAILURE(Reconnect());
  h.listener->failures["GetSaslMechanisms"] = NS_ERROR_NOT_AVAILABLE;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h.Deliver(Features(kProsody)));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

// A SCRAM-SHA-1 exchange through the socket, up to the server's messages.
class SaslScramExchange : public SaslOptionsTest {
 protected:
  void SetUp() override {
    SaslOptionsTest::SetUp();
    Feed(Features(kProsody));
    const std::string initial = TakeAuth().second;
    ASSERT_TRUE(initial.starts_with("n,,n=alice,r=")) << initial;
    clientNonce = initial.substr(initial.find(",r=") + 3);
    h.observer->Take();
  }
  std::string ServerFirst() {
    return "r=" + clientNonce + "3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096";
  }
  std::string clientNonce;
};

TEST_F(SaslScramExchange, AnswersTheServerFirstMessage) {
  Feed(Sasl("challenge", Base64(ServerFirst())));
  const std::string written = h.TakeWritten();
  const std::string open = "<response xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\">";
  ASSERT_TRUE(written.starts_with(open)) << written;
  nsCString final;
  ASSERT_TRUE(imSaslDecodeBase64(
      written.substr(open.size(), written.size() - open.size() - strlen("</response>")), final));
  EXPECT_TRUE(final.starts_with("c=biws,r=" + clientNonce + "3rfcNHYJY1ZVvWVs7j,p=")) << final;
  EXPECT_TRUE(h.observer->Matching("detail").empty());
}

struct RefusedCase {
  const char* name;
  // After the server-first message, or instead of it.
  bool afterServerFirst;
  std::string reply;
  const char* detail;
};

void PrintTo(const RefusedCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class SaslScramRefused : public SaslScramExchange,
                         public ::testing::WithParamInterface<RefusedCase> {};

// The reason comes right before the error, and nothing more is sent.
TEST_P(SaslScramRefused, TellsTheObserverWhy) {
  const RefusedCase& row = GetParam();
  if (row.afterServerFirst) {
    Feed(Sasl("challenge", Base64(ServerFirst())));
    h.TakeWritten();
    h.observer->Take();
  }
  EXPECT_EQ(IM_ERROR_AUTH_FAILED, h.Deliver(row.reply));
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  const std::vector<std::string> events = h.observer->Take();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ("detail " + HexCode(IM_ERROR_AUTH_FAILED) + " SCRAM: " + row.detail, events[1]);
  EXPECT_EQ("error " + HexCode(IM_ERROR_AUTH_FAILED), events[2]);
  EXPECT_EQ(events.end(), std::find(events.begin(), events.end(), "ready"));
}

INSTANTIATE_TEST_SUITE_P(
    , SaslScramRefused,
    ::testing::Values(
        RefusedCase{"ServerError", true, Sasl("challenge", Base64("e=invalid-proof")),
                    "the server refused the login: invalid-proof"},
        RefusedCase{"ServerErrorWithSuccess", true, Sasl("success", Base64("e=invalid-proof")),
                    "the server refused the login: invalid-proof"},
        RefusedCase{"SuccessWithoutSignature", true, Sasl("success"),
                    "the server reported success without proving that it knows the password"},
        RefusedCase{"WrongSignature", true,
                    Sasl("success", Base64("v=rmF9pqV8S7suAoZWja4dJRkFsKQ=")),
                    "the server's signature is wrong: it does not know the password, or someone "
                    "is in between"},
        RefusedCase{"SuccessStraightAway", false, Sasl("success"),
                    "the server reported success without proving that it knows the password"},
        RefusedCase{"ForeignNonce", false,
                    Sasl("challenge", Base64("r=someoneelse,s=QSXCR+Q6sek8bf92,i=4096")),
                    "the server's nonce does not extend the client's"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
