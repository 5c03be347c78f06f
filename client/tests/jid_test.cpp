// Addresses as RFC 7622 defines them: the examples it gives of valid and
// invalid JIDs, the canonical form of each part, and the limits.
#include <gtest/gtest.h>

#include <string>

#include "imclient/Jid.h"

namespace {

using imclient::Jid;

struct JidCase {
  const char* name;
  std::string text;
  // The canonical form; empty when the text is not a valid JID.
  std::string canonical;
};

void PrintTo(const JidCase& aCase, std::ostream* aStream) { *aStream << aCase.text; }

class JidParse : public ::testing::TestWithParam<JidCase> {};

TEST_P(JidParse, GivesTheCanonicalFormOrNothing) {
  const std::optional<Jid> jid = Jid::Parse(GetParam().text);
  if (GetParam().canonical.empty()) {
    EXPECT_FALSE(jid) << jid->ToString();
  } else {
    ASSERT_TRUE(jid);
    EXPECT_EQ(GetParam().canonical, jid->ToString());
  }
}

const std::string kLong1023(1023, 'a');
const std::string kLong1024(1024, 'a');

INSTANTIATE_TEST_SUITE_P(
    , JidParse,
    ::testing::Values(
        // The valid examples of RFC 7622 section 3.5.
        JidCase{"Bare", "juliet@example.com", "juliet@example.com"},
        JidCase{"Full", "juliet@example.com/foo", "juliet@example.com/foo"},
        JidCase{"SpaceInResource", "juliet@example.com/foo bar", "juliet@example.com/foo bar"},
        JidCase{"AtInResource", "juliet@example.com/foo@bar", "juliet@example.com/foo@bar"},
        JidCase{"EscapedSpace", "foo\\20bar@example.com", "foo\\20bar@example.com"},
        JidCase{"Fussball", "fussball@example.com", "fussball@example.com"},
        JidCase{"SharpS", "fu\u00dfball@example.com", "fu\u00dfball@example.com"},
        JidCase{"Pi", "\u03c0@example.com", "\u03c0@example.com"},
        JidCase{"CapitalSigma", "\u03a3@example.com/foo", "\u03c3@example.com/foo"},
        JidCase{"SmallSigma", "\u03c3@example.com/foo", "\u03c3@example.com/foo"},
        JidCase{"FinalSigma", "\u03c2@example.com/foo", "\u03c2@example.com/foo"},
        JidCase{"ChessKingInResource", "king@example.com/\u265a", "king@example.com/\u265a"},
        JidCase{"DomainOnly", "example.com", "example.com"},
        JidCase{"DomainWithResource", "example.com/foobar", "example.com/foobar"},
        JidCase{"DomainLookingResource", "a.example.com/b@example.net",
                "a.example.com/b@example.net"},
        // The invalid examples of RFC 7622 section 3.5.
        JidCase{"QuotesInLocal", "\"juliet\"@example.com", ""},
        JidCase{"SpaceInLocal", "foo bar@example.com", ""},
        JidCase{"EmptyResource", "juliet@example.com/", ""},
        JidCase{"EmptyLocalAndResource", "@example.com/", ""},
        JidCase{"RomanNumeralInLocal", "henry\u2163@example.com", ""},
        JidCase{"ChessKingInLocal", "\u265a@example.com", ""},
        JidCase{"EmptyDomain", "juliet@", ""}, JidCase{"NoDomain", "/foobar", ""},
        // Case, width, normalization and the final dot.
        JidCase{"CaseMapped", "Juliet@Example.COM/Balcony", "juliet@example.com/Balcony"},
        JidCase{"FullwidthLocal", "\uff2a\uff55\uff4c\uff49\uff45\uff54@example.com",
                "juliet@example.com"},
        JidCase{"DecomposedLocalComposed", "re\u0301sume\u0301@example.com",
                "r\u00e9sum\u00e9@example.com"},
        JidCase{"FinalDotDropped", "juliet@example.com./x", "juliet@example.com/x"},
        JidCase{"OtherSpaceInResourceMapped", "a@example.com/x\u3000y", "a@example.com/x y"},
        // Domains: IDNA2008 in Unicode form, IP literals.
        JidCase{"IdnFromAlabel", "a@xn--bcher-kva.example", "a@b\u00fccher.example"},
        JidCase{"IdnUppercase", "a@B\u00dcCHER.example", "a@b\u00fccher.example"},
        JidCase{"Ipv4", "a@192.0.2.1/r", "a@192.0.2.1/r"},
        JidCase{"Ipv6", "a@[2001:DB8:0::1]", "a@[2001:db8::1]"},
        JidCase{"Ipv6WithoutBrackets", "a@2001:db8::1", ""},
        JidCase{"BadIpv4", "a@192.0.2.300", ""},
        JidCase{"UnderscoreInDomain", "a@ex_ample.com", ""},
        JidCase{"EmptyLabel", "a@example..com", ""},
        JidCase{"SecondAtInDomain", "a@b@example.com", ""},
        // Characters no part may hold, and byte limits.
        JidCase{"AtAfterSlashIsResource", "a/b@example.com", "a/b@example.com"},
        JidCase{"ControlInResource", "a@example.com/x\ty", ""},
        JidCase{"IllFormedUtf8", "a\xC3@example.com", ""},
        JidCase{"LocalOf1023Bytes", kLong1023 + "@example.com", kLong1023 + "@example.com"},
        JidCase{"LocalOf1024Bytes", kLong1024 + "@example.com", ""},
        JidCase{"ResourceOf1024Bytes", "a@example.com/" + kLong1024, ""},
        // Context rules: a middle dot only between two l, a zero width
        // joiner only after a virama; right-to-left text only in one
        // direction.
        JidCase{"MiddleDotBetweenL", "l\u00b7l@example.com", "l\u00b7l@example.com"},
        JidCase{"MiddleDotElsewhere", "a\u00b7b@example.com", ""},
        JidCase{"JoinerAfterVirama", "\u0915\u094d\u200d\u0937@example.com",
                "\u0915\u094d\u200d\u0937@example.com"},
        JidCase{"JoinerAlone", "a\u200db@example.com", ""},
        JidCase{"RightToLeft", "\u05e9\u05dc\u05d5\u05dd@example.com",
                "\u05e9\u05dc\u05d5\u05dd@example.com"},
        JidCase{"MixedDirections", "a\u05e9@example.com", ""}),
    [](const auto& aInfo) { return aInfo.param.name; });

TEST(Jid, Parts) {
  const std::optional<Jid> jid = Jid::Parse("Juliet@B\u00fccher.example/Balcony");
  ASSERT_TRUE(jid);
  EXPECT_EQ("juliet", jid->Local());
  EXPECT_EQ("b\u00fccher.example", jid->Domain());
  EXPECT_EQ("xn--bcher-kva.example", jid->DomainAscii());
  EXPECT_EQ("Balcony", jid->Resource());
  EXPECT_FALSE(jid->IsBare());
  EXPECT_EQ("juliet@b\u00fccher.example", jid->Bare().ToString());
  EXPECT_TRUE(jid->Bare().IsBare());
  EXPECT_EQ(Jid::Parse("juliet@xn--bcher-kva.example"), jid->Bare());
  EXPECT_EQ(Jid::Parse("juliet@b\u00fccher.example/orchard"), jid->WithResource("orchard"));
  EXPECT_FALSE(jid->WithResource(""));
  EXPECT_EQ(Jid::Parse("juliet@example.com/r"), Jid::FromParts("JULIET", "example.com", "r"));
  EXPECT_FALSE(Jid::FromParts("a@b", "example.com"));
  EXPECT_TRUE(Jid().IsEmpty());
  EXPECT_FALSE(Jid().WithResource("r"));
}

}  // namespace
