// SCRAM: the exchanges of RFC 5802 and RFC 7677, SHA-512 with channel
// binding, the downgrade flag, SASLprep and escaping, and every kind of bad
// server message refused before anything more is sent. The expected
// messages were computed independently with Python's hashlib and hmac.
#include <gtest/gtest.h>

#include <string>

#include "imIXmppSocket.h"
#include "sasl/imSaslScram.h"

namespace {

using Use = imSaslChannelBinding::Use;

struct VectorCase {
  const char* name;
  uint32_t algorithm;
  std::u16string username;
  std::u16string password;
  imSaslChannelBinding binding;
  const char* clientNonce;
  const char* clientFirst;
  const char* serverFirst;
  const char* clientFinal;
  const char* serverFinal;
};

void PrintTo(const VectorCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

std::unique_ptr<imSaslScram> Mechanism(const VectorCase& aCase) {
  auto scram =
      std::make_unique<imSaslScram>(aCase.algorithm, aCase.username, aCase.password, aCase.binding);
  const std::string nonce = aCase.clientNonce;
  scram->SetNonceSource([nonce](nsACString& aNonce) {
    aNonce = nonce;
    return NS_OK;
  });
  return scram;
}

const imSaslChannelBinding kExporterBinding{Use::kBound, "tls-exporter",
                                            std::string("\0\1\2\3\4\5\6\7", 8) +
                                                "\10\11\12\13\14\15\16\17\20\21\22\23\24\25\26"
                                                "\27\30\31\32\33\34\35\36\37"};

const VectorCase kVectors[] = {
    {"Sha1OfRfc5802",
     nsICryptoHash::SHA1,
     u"user",
     u"pencil",
     {},
     "fyko+d2lbbFgONRv9qkxdawL",
     "n,,n=user,r=fyko+d2lbbFgONRv9qkxdawL",
     "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
     "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
     "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
    {"Sha256OfRfc7677",
     nsICryptoHash::SHA256,
     u"user",
     u"pencil",
     {},
     "rOprNGfwEbeRWgbNEkqO",
     "n,,n=user,r=rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",
     "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
     "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
     "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
    // "=" and "," escaped in the name; the password SASLprep makes
    // "p\u00e1ss word" of (soft hyphen dropped, NFKC composes the accent,
    // the no-break space becomes a space); the server's extension after
    // the iteration count is ignored.
    {"Sha512BoundToTheExporter", nsICryptoHash::SHA512, u"a=b,c", u"p\u00ada\u0301ss\u00a0word",
     kExporterBinding, "rOprNGfwEbeRWgbNEkqO", "p=tls-exporter,,n=a=3Db=2Cc,r=rOprNGfwEbeRWgbNEkqO",
     "r=rOprNGfwEbeRWgbNEkqOserver,s=c2FsdA==,i=4096",
     "c=cD10bHMtZXhwb3J0ZXIsLAABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhscHR4f,"
     "r=rOprNGfwEbeRWgbNEkqOserver,"
     "p=OA0smpNkpIrdVnmmeKi7SbQwSUbSd3bJ29Fv7lY88RmGF0sxv42iZedE4E4A2epnrAwYGihtoWXI+STegYX+7w==",
     "v=xeG3+kDBsHml7Assu1PJ6rGgtUHcKNu9t/F2davnk07J9XBBozJoPXohw2CoJF+yEYQiDHrwNKYnHxseGd9YUA=="},
    {"Sha256ClientCouldBind", nsICryptoHash::SHA256, u"user", u"pencil",
     imSaslChannelBinding{Use::kServerOffersNone, "", ""}, "rOprNGfwEbeRWgbNEkqO",
     "y,,n=user,r=rOprNGfwEbeRWgbNEkqO", "r=rOprNGfwEbeRWgbNEkqOserver,s=c2FsdA==,i=4096",
     "c=eSws,r=rOprNGfwEbeRWgbNEkqOserver,p=fr2pkGdXk7hiTPycX92KQ3HeX6NF6oktHa75So0v+L0=",
     "v=74CQbvWXgyF56RFP2Xhb1URhtVK5rX+qm22half0+GQ="},
};

class ScramVector : public ::testing::TestWithParam<VectorCase> {};

// The server's signature as a final challenge, answered with an empty
// response, and then as the success's additional data.
TEST_P(ScramVector, ProvesBothWays) {
  const VectorCase& row = GetParam();
  for (bool finalAsChallenge : {true, false}) {
    SCOPED_TRACE(finalAsChallenge ? "final challenge" : "with the success");
    auto scram = Mechanism(row);
    nsCString message;
    ASSERT_EQ(NS_OK, scram->GetInitialResponse(message));
    EXPECT_EQ(row.clientFirst, message);
    ASSERT_EQ(NS_OK, scram->RespondToChallenge(row.serverFirst, message));
    EXPECT_EQ(row.clientFinal, message);
    if (finalAsChallenge) {
      ASSERT_EQ(NS_OK, scram->RespondToChallenge(row.serverFinal, message));
      EXPECT_EQ("", message);
      EXPECT_EQ(NS_OK, scram->VerifySuccess(""));
    } else {
      EXPECT_EQ(NS_OK, scram->VerifySuccess(row.serverFinal));
    }
    EXPECT_EQ("", scram->FailureDetail());
  }
}

INSTANTIATE_TEST_SUITE_P(, ScramVector, ::testing::ValuesIn(kVectors),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

// Bad messages from the server, after the RFC 5802 client-first message:
// each one is refused with IM_ERROR_AUTH_FAILED, a reason for the owner,
// and no answer; the mechanism then refuses everything else.
struct RefusalCase {
  const char* name;
  std::string serverFirst;
  // Empty: the server-first message is the RFC's, and this is the final.
  std::string serverFinal;
  const char* detail;
};

void PrintTo(const RefusalCase& aCase, std::ostream* aOut) { *aOut << aCase.name; }

class ScramRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ScramRefusal, EndsTheExchange) {
  const RefusalCase& row = GetParam();
  auto scram = Mechanism(kVectors[0]);
  nsCString message;
  ASSERT_EQ(NS_OK, scram->GetInitialResponse(message));
  nsCString answer = "untouched";
  if (row.serverFinal.empty()) {
    EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram->RespondToChallenge(row.serverFirst, answer));
  } else {
    ASSERT_EQ(NS_OK, scram->RespondToChallenge(kVectors[0].serverFirst, message));
    EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram->RespondToChallenge(row.serverFinal, answer));
  }
  EXPECT_EQ("untouched", answer);
  EXPECT_NE(std::string::npos, scram->FailureDetail().find(row.detail)) << scram->FailureDetail();

  EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram->RespondToChallenge(kVectors[0].serverFinal, answer));
  EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram->VerifySuccess(kVectors[0].serverFinal));
  EXPECT_EQ("untouched", answer);
}

const std::string kSalt = ",s=QSXCR+Q6sek8bf92";
const std::string kServerNonce = "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j";

INSTANTIATE_TEST_SUITE_P(
    , ScramRefusal,
    ::testing::Values(
        RefusalCase{"NonceOfAnotherClient", "r=abcdefghijklmnop3rfcNHYJY" + kSalt + ",i=4096", "",
                    "does not extend"},
        RefusalCase{"NonceNotExtended", "r=fyko+d2lbbFgONRv9qkxdawL" + kSalt + ",i=4096", "",
                    "does not extend"},
        RefusalCase{"NonceWithAControlCharacter",
                    "r=fyko+d2lbbFgONRv9qkxdawL\x01x" + kSalt + ",i=4096", "", "does not extend"},
        RefusalCase{"IterationsBelowTheMinimum", kServerNonce + kSalt + ",i=4095", "",
                    "iteration count 4095 is outside 4096 to 1000000"},
        RefusalCase{"IterationsAboveTheCap", kServerNonce + kSalt + ",i=1000001", "",
                    "iteration count 1000001 is outside"},
        RefusalCase{"IterationsFarAboveTheCap", kServerNonce + kSalt + ",i=9999999999", "",
                    "is outside"},
        RefusalCase{"IterationsNotANumber", kServerNonce + kSalt + ",i=4096x", "", "not a number"},
        RefusalCase{"IterationsWithALeadingZero", kServerNonce + kSalt + ",i=04096", "",
                    "not a number"},
        RefusalCase{"SaltNotBase64", kServerNonce + ",s=QSXC R+Q6,i=4096", "", "not valid Base64"},
        RefusalCase{"SaltEmpty", kServerNonce + ",s=,i=4096", "", "salt is empty"},
        RefusalCase{"IterationsMissing", kServerNonce + kSalt, "", "lacks"},
        RefusalCase{"AttributesOutOfOrder", kSalt.substr(1) + "," + kServerNonce + ",i=4096", "",
                    "lacks"},
        RefusalCase{"NotAttributes", "hello", "", "malformed"},
        RefusalCase{"EmptyAttributeAtTheEnd", kServerNonce + kSalt + ",i=4096,", "", "malformed"},
        RefusalCase{"MandatoryExtension", "m=ext," + kServerNonce + kSalt + ",i=4096", "",
                    "requires an extension"},
        RefusalCase{"ServerErrorFirst", "e=unknown-user", "", "refused the login: unknown-user"},
        RefusalCase{"ServerErrorFinal", "", "e=invalid-proof", "refused the login: invalid-proof"},
        RefusalCase{"ServerErrorShownSafely", "", "e=bad\x1b[2Jtext", "bad [2Jtext"},
        RefusalCase{"ServerErrorNotUtf8", "", "e=bad\xFFtext", "bad\xEF\xBF\xBDtext"},
        RefusalCase{"WrongSignature", "", "v=AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "signature is wrong"},
        RefusalCase{"ShortSignature", "", "v=rmF9pqV8S7suAoZWja4dJRkF", "signature is wrong"},
        RefusalCase{"SignatureNotBase64", "",
                    "v=rmF9pqV8S7su*oZWja4dJRkFsKQ=", "carries no signature"},
        RefusalCase{"NoSignature", "", "x=rmF9pqV8S7suAoZWja4dJRkFsKQ=", "carries no signature"}),
    [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(Scram, IterationsAtTheLimitsAreTaken) {
  for (const char* count : {"4096", "1000000"}) {
    SCOPED_TRACE(count);
    auto scram = Mechanism(kVectors[0]);
    nsCString message;
    ASSERT_EQ(NS_OK, scram->GetInitialResponse(message));
    EXPECT_EQ(NS_OK, scram->RespondToChallenge(kServerNonce + kSalt + ",i=" + count, message));
  }
}

TEST(Scram, SuccessNeedsTheServersSignature) {
  struct {
    const char* name;
    // Challenges answered before the success: none, or the server-first.
    bool afterServerFirst;
    const char* data;
  } cases[] = {
      {"before the server-first message", false, "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
      {"without data", true, ""},
      {"with other data", true, "whatever"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scram = Mechanism(kVectors[0]);
    nsCString message;
    ASSERT_EQ(NS_OK, scram->GetInitialResponse(message));
    if (c.afterServerFirst) {
      ASSERT_EQ(NS_OK, scram->RespondToChallenge(kVectors[0].serverFirst, message));
    }
    EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram->VerifySuccess(c.data));
    EXPECT_FALSE(scram->FailureDetail().empty());
  }
}

TEST(Scram, NoChallengeAfterTheServersSignature) {
  auto scram = Mechanism(kVectors[0]);
  nsCString message;
  ASSERT_EQ(NS_OK, scram->GetInitialResponse(message));
  ASSERT_EQ(NS_OK, scram->RespondToChallenge(kVectors[0].serverFirst, message));
  ASSERT_EQ(NS_OK, scram->RespondToChallenge(kVectors[0].serverFinal, message));
  EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram->RespondToChallenge(kVectors[0].serverFinal, message));
}

TEST(Scram, CredentialsThatSaslPrepRefuses) {
  const struct {
    std::u16string username;
    std::u16string password;
    const char* detail;
  } cases[] = {
      {u"", u"pencil", "user name"},
      // A soft hyphen alone maps to nothing.
      {u"\u00ad", u"pencil", "user name"},
      {u"user\u0007", u"pencil", "user name"},
      {u"user", u"pen\u0007cil", "password"},
      // Private use.
      {u"user", u"pen\ue000cil", "password"},
      // Right-to-left and left-to-right text mixed.
      {u"user", u"\u05d0a", "password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(NS_ConvertUTF16toUTF8(c.username) + " / " + NS_ConvertUTF16toUTF8(c.password));
    imSaslScram scram(nsICryptoHash::SHA1, c.username, c.password, {});
    nsCString message = "untouched";
    EXPECT_EQ(IM_ERROR_AUTH_FAILED, scram.GetInitialResponse(message));
    EXPECT_EQ("untouched", message);
    EXPECT_NE(std::string::npos, scram.FailureDetail().find(c.detail)) << scram.FailureDetail();
  }
}

TEST(Scram, RandomClientNonces) {
  imSaslScram first(nsICryptoHash::SHA256, u"user", u"pencil", {});
  imSaslScram second(nsICryptoHash::SHA256, u"user", u"pencil", {});
  nsCString one;
  nsCString two;
  ASSERT_EQ(NS_OK, first.GetInitialResponse(one));
  ASSERT_EQ(NS_OK, second.GetInitialResponse(two));
  const std::string prefix = "n,,n=user,r=";
  ASSERT_TRUE(one.starts_with(prefix));
  EXPECT_EQ(prefix.size() + 24, one.size());
  EXPECT_NE(one, two);
  EXPECT_EQ(std::string::npos, one.find(',', prefix.size()));
}

}  // namespace
