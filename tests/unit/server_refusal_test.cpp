// What a server says when it refuses a step: an owner that wants the words
// that go with a failure hears the condition and the text of a SASL
// failure, and of the error to a legacy login, a binding or a session
// request, right before the error itself; the server's text cannot break
// the line or make it long.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NegotiationStages.h"

namespace {

using namespace wire;
using namespace stages;

constexpr char kStanzas[] = "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'";

std::string IqError(std::string_view aId, std::string_view aError) {
  return Iq(aId, "error", "<error type='cancel'>" + std::string(aError) + "</error>");
}

struct RefusalCase {
  const char* name;
  const Stage* stage;
  std::string refusal;
  nsresult code;
  // What the owner hears before the error; empty: nothing.
  std::string detail;
};

void PrintTo(const RefusalCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class ServerRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ServerRefusal, OwnerHearsTheServersWordsBeforeTheError) {
  const RefusalCase& row = GetParam();
  SocketHarness h;
  ASSERT_NO_FATAL_FAILURE(Reach(h, *row.stage));
  h.observer->Take();

  EXPECT_EQ(row.code, h.Deliver(row.refusal));

  std::vector<std::string> expected;
  if (!row.detail.empty()) expected.push_back("detail " + HexCode(row.code) + " " + row.detail);
  expected.push_back("error " + HexCode(row.code));
  std::vector<std::string> heard = h.observer->Matching("detail ");
  const std::vector<std::string> errors = h.observer->Matching("error ");
  heard.insert(heard.end(), errors.begin(), errors.end());
  EXPECT_EQ(expected, heard);
  // The detail comes first.
  const std::vector<std::string>& events = h.observer->events;
  if (!row.detail.empty()) {
    const auto detail = std::find(events.begin(), events.end(), expected.front());
    EXPECT_LT(detail, std::find(events.begin(), events.end(), expected.back()));
  }
  EXPECT_EQ(kStreamClose, h.TakeWritten());
}

const std::string k199 = std::string(199, 'a');

INSTANTIATE_TEST_SUITE_P(
    , ServerRefusal,
    ::testing::Values(
        RefusalCase{"SaslCondition", &kAwaitingChallenge, Sasl("failure", "<not-authorized/>"),
                    IM_ERROR_AUTH_FAILED, "the server said not-authorized"},
        RefusalCase{"SaslConditionAndText", &kAwaitingChallenge,
                    Sasl("failure",
                         "<account-disabled/><text xml:lang='en'>Your account has expired</text>"),
                    IM_ERROR_AUTH_FAILED,
                    "the server said account-disabled: Your account has expired"},
        // The text may come first; the first condition and the first text count.
        RefusalCase{
            "SaslTextFirstAndTwice", &kAwaitingChallenge,
            Sasl("failure", "<text>one</text><temporary-auth-failure/><text>two</text><aborted/>"),
            IM_ERROR_AUTH_FAILED, "the server said temporary-auth-failure: one"},
        RefusalCase{"SaslEmptyText", &kAwaitingChallenge,
                    Sasl("failure", "<not-authorized/><text/>"), IM_ERROR_AUTH_FAILED,
                    "the server said not-authorized"},
        // Line breaks, tabs, C1 controls and the Unicode line separators
        // become spaces; the rest of the text, UTF-8 included, stays.
        RefusalCase{"SaslTextWithControls", &kAwaitingChallenge,
                    Sasl("failure",
                         "<not-authorized/><text>a&#xA;b&#xD;c&#x9;d\xC2\x85"
                         "e\xE2\x80\xA8"
                         "f \xC3\xA9</text>"),
                    IM_ERROR_AUTH_FAILED, "the server said not-authorized: a b c d e f \xC3\xA9"},
        RefusalCase{"SaslLongTextCut", &kAwaitingChallenge,
                    Sasl("failure", "<not-authorized/><text>" + std::string(5000, 'x') + "</text>"),
                    IM_ERROR_AUTH_FAILED,
                    "the server said not-authorized: " + std::string(200, 'x')},
        // A cut never leaves half of a surrogate pair (U+1F600 at 200).
        RefusalCase{"SaslCutBeforeASurrogatePair", &kAwaitingChallenge,
                    Sasl("failure", "<not-authorized/><text>" + k199 + "\xF0\x9F\x98\x80zz</text>"),
                    IM_ERROR_AUTH_FAILED, "the server said not-authorized: " + k199},
        RefusalCase{"SaslLongConditionCut", &kAwaitingChallenge,
                    Sasl("failure", "<" + std::string(300, 'c') + "/>"), IM_ERROR_AUTH_FAILED,
                    "the server said " + std::string(64, 'c')},
        // Nothing to say: no condition, or one in another namespace.
        RefusalCase{"SaslNoCondition", &kAwaitingChallenge, Sasl("failure"), IM_ERROR_AUTH_FAILED,
                    ""},
        RefusalCase{"SaslOnlyText", &kAwaitingChallenge, Sasl("failure", "<text>why</text>"),
                    IM_ERROR_AUTH_FAILED, ""},
        RefusalCase{"SaslConditionInAnotherNamespace", &kAwaitingChallenge,
                    Sasl("failure", "<x xmlns='urn:example:x'/>"), IM_ERROR_AUTH_FAILED, ""},
        // An element no exchange knows is refused without words.
        RefusalCase{"OtherSaslElement", &kAwaitingChallenge, Sasl("abort", "<not-authorized/>"),
                    IM_ERROR_AUTH_FAILED, ""},
        RefusalCase{"LegacyLoginError", &kAwaitingLegacyCredentialsResult,
                    IqError("auth_1", std::string("<not-authorized ") + kStanzas + "/><text " +
                                          kStanzas + ">Wrong password</text>"),
                    IM_ERROR_AUTH_FAILED, "the server said not-authorized: Wrong password"},
        RefusalCase{"BindError", &kAwaitingBindResult,
                    IqError("bind_1", std::string("<conflict ") + kStanzas + "/>"),
                    IM_ERROR_SESSION_SETUP_FAILED, "the server said conflict"},
        RefusalCase{"SessionError", &kAwaitingSessionResult,
                    IqError("session_1", std::string("<internal-server-error ") + kStanzas +
                                             "/><text " + kStanzas + ">try later</text>"),
                    IM_ERROR_SESSION_SETUP_FAILED,
                    "the server said internal-server-error: try later"},
        // An error without an error element, or with a condition outside the
        // stanzas' namespace.
        RefusalCase{"IqErrorWithoutError", &kAwaitingBindResult, Iq("bind_1", "error"),
                    IM_ERROR_SESSION_SETUP_FAILED, ""},
        RefusalCase{"IqErrorConditionWithoutNamespace", &kAwaitingBindResult,
                    IqError("bind_1", "<conflict/>"), IM_ERROR_SESSION_SETUP_FAILED, ""}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

}  // namespace
