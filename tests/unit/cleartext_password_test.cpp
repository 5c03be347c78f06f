// A password goes as it is (SASL PLAIN, the legacy password) only over a
// stream that TLS protects, or where the host allows it: otherwise whoever
// reads or changes the stream could have it by offering nothing stronger.
// The login then ends before anything is sent, and the stronger ways in
// are taken as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CleartextPasswords.h"
#include "NegotiationFixture.h"

namespace {

using namespace wire;

// Turns off XMPP 1.0, which puts the login on the legacy jabber:iq:auth road. A plain function, so
// several rows can share it as their configure step.
void NoXmpp10(FakeListener& aListener) { aListener.useXmpp10 = PR_FALSE; }

// One login: the host's setting, the listener's answers, the server's side of the talk and the
// expected outcome. The server list needs at least one entry, because the test delivers its last
// one separately.
struct CleartextCase {
  const char* name;
  // The host's setting: null leaves it unset.
  const char* setting;
  // May be empty. The test checks before calling, as calling an empty std::function throws.
  std::function<void(FakeListener&)> configure;
  // What the server says, the last of it answered by the credentials.
  std::vector<std::string> server;
  // What the socket writes for the credentials; empty when it refuses.
  std::string credentials;
};

// Without this a failure message would show the raw bytes of the case instead of its name.
void PrintTo(const CleartextCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class CleartextPassword : public ::testing::TestWithParam<CleartextCase> {};

// Brings the stream to the point where credentials are due, then delivers the last server text by
// itself and judges only the answer to that.
TEST_P(CleartextPassword, GoesOnlyWhereTlsOrTheHostAllowsIt) {
  const CleartextCase& row = GetParam();
  SocketHarness h;
  // The guard comes before the row's setting, which is written under the guard's own key and so
  // has the last word. A null setting skips the write and leaves the state the guard made.
  ScopedCleartextPasswords cleared(false);
  if (row.setting) NS_SetPlatformSetting(ScopedCleartextPasswords::kSetting, row.setting);
  // Runs before the connection is made, so whatever the socket asks the listener while connecting
  // already gets the row's answer.
  if (row.configure) row.configure(*h.listener);
  ASSERT_EQ(NS_OK, h.Connected());
  // Delivers all but the last text. A row with one text skips the loop; PlainAfterStartTls
  // delivers its first header and features, then the proceed, and leaves the second header for the
  // step under test.
  for (size_t i = 0; i + 1 < row.server.size(); ++i) {
    ASSERT_EQ(NS_OK, h.Deliver(row.server[i])) << row.server[i];
  }
  // Clears the bytes and events of the steps before, so the checks below see only the answer to
  // the last text.
  h.TakeWritten();
  h.observer->Take();

  // Compares just the beginning of the answer, because some rows stop where the secret or its
  // digest would follow.
  if (!row.credentials.empty()) {
    ASSERT_EQ(NS_OK, h.Deliver(row.server.back()));
    EXPECT_TRUE(h.TakeWritten().starts_with(row.credentials));
    EXPECT_EQ(std::vector<std::string>{}, h.observer->Matching("error "));
    return;
  }
  EXPECT_EQ(IM_ERROR_CLEARTEXT_PASSWORD, h.Deliver(row.server.back()));
  // Nothing but the stream's end goes out.
  EXPECT_EQ(kStreamClose, h.TakeWritten());
  // Leaves out the received elements, whose number differs by row: kPlainOnly brings a root and
  // its features in one delivery, a legacy offer only an iq. What remains must be exactly the
  // failure events.
  std::vector<std::string> heard;
  for (const std::string& event : h.observer->events) {
    if (!event.starts_with("received ")) heard.push_back(event);
  }
  EXPECT_EQ(FailureEvents(IM_ERROR_CLEARTEXT_PASSWORD), heard);
}

// Header and features in one string, so rows that use it have a single delivery and no steps
// before it.
const std::string kPlainOnly = ServerHeader() + Features(Mechanisms({"PLAIN"}));
const std::string kLegacyCredentials = "<iq id=\"auth_1\" type=\"set\">";

// Unset and "false" refuse alike. A stronger mechanism is taken even when PLAIN is listed first,
// as DigestMd5BesidePlain shows, and SCRAM is expected in the row whose listener answers the
// options. Those options alone do not allow PLAIN. On the legacy road a digest needs no
// permission, while the password itself does.
INSTANTIATE_TEST_SUITE_P(
    , CleartextPassword,
    ::testing::Values(
        CleartextCase{"PlainOnAPlainStream", nullptr, {}, {kPlainOnly}, ""},
        CleartextCase{"PlainWhereTheHostSaysFalse", "false", {}, {kPlainOnly}, ""},
        CleartextCase{"PlainWhereTheHostAllowsIt", "true", {}, {kPlainOnly}, kAuthPlain},
        CleartextCase{"PlainOverTlsFromTheFirstByte",
                      nullptr,
                      [](FakeListener& aListener) { aListener.useSSL = PR_TRUE; },
                      {kPlainOnly},
                      kAuthPlain},
        CleartextCase{"PlainAfterStartTls",
                      nullptr,
                      [](FakeListener& aListener) { aListener.useTLS = PR_TRUE; },
                      {ServerHeader() + Features(kStartTlsFeature), kProceed,
                       ServerHeader("s2") + Features(Mechanisms({"PLAIN"}))},
                      kAuthPlain},
        CleartextCase{"DigestMd5BesidePlain",
                      nullptr,
                      {},
                      {ServerHeader() + Features(Mechanisms({"PLAIN", "DIGEST-MD5"}))},
                      kAuthDigestMd5},
        CleartextCase{
            "ScramBesidePlainWithTheOptions",
            nullptr,
            [](FakeListener& aListener) { aListener.answersOptions = true; },
            {ServerHeader() + Features(Mechanisms({"PLAIN", "SCRAM-SHA-1"}))},
            "<auth xmlns=\"urn:ietf:params:xml:ns:xmpp-sasl\" mechanism=\"SCRAM-SHA-1\">"},
        CleartextCase{"PlainOnlyWithTheOptions",
                      nullptr,
                      [](FakeListener& aListener) { aListener.answersOptions = true; },
                      {kPlainOnly},
                      ""},
        CleartextCase{"LegacyPasswordOnAPlainStream",
                      nullptr,
                      NoXmpp10,
                      {ServerHeader("s1", ""), Iq("auth_1", "result", kPasswordOffer)},
                      ""},
        CleartextCase{"LegacyDigest",
                      nullptr,
                      NoXmpp10,
                      {ServerHeader("s1", ""), Iq("auth_1", "result", kDigestOffer)},
                      kLegacyCredentials + "<query xmlns=\"jabber:iq:auth\"><username>alice"
                                           "</username><digest>"},
        CleartextCase{"LegacyPasswordAskedForOnAPlainStream",
                      nullptr,
                      [](FakeListener& aListener) {
                        // The server makes the same offer as in LegacyDigest, where the digest is
                        // sent. Here the listener asks for the plain password, and the login is
                        // refused instead of falling back to the digest.
                        aListener.useXmpp10 = PR_FALSE;
                        aListener.usePlainPassword = PR_TRUE;
                      },
                      {ServerHeader("s1", ""), Iq("auth_1", "result", kDigestOffer)},
                      ""},
        CleartextCase{"LegacyPasswordWhereTheHostAllowsIt",
                      "true",
                      NoXmpp10,
                      {ServerHeader("s1", ""), Iq("auth_1", "result", kPasswordOffer)},
                      kLegacyCredentials + "<query xmlns=\"jabber:iq:auth\"><username>alice"
                                           "</username><password>"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
