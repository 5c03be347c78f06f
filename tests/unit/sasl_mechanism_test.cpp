#include <gtest/gtest.h>

#include <regex>

#include "CountingNoise.h"
#include "imIXmppSocket.h"
#include "nsComponentManager.h"
#include "sasl/imSaslAnonymous.h"
#include "sasl/imSaslDigestMd5.h"
#include "sasl/imSaslPlain.h"

namespace {

// Computed independently with Python's hashlib for the user "hélo", the
// password "sécret€", the domain and realm "example.com", the nonce
// "OA6MG9tEQGm2hh" and the client nonce of CountingNoise (bytes 1 to 12).
constexpr char kCnonce[] = "AQIDBAUGBwgJCgsM";
constexpr char kResponse[] = "fa9b4fc4c43ef6068d58125fd234ec46";
constexpr char kServerProof[] = "fa7be12303e682782e43d3e003d98b0a";
constexpr char kChallenge[] =
    "realm=\"example.com\",nonce=\"OA6MG9tEQGm2hh\",qop=\"auth\",charset=utf-8,"
    "algorithm=md5-sess";

imSaslDigestMd5 KnownDigest() {
  imSaslDigestMd5 digest("example.com", u"h\u00e9lo", u"s\u00e9cret\u20ac");
  digest.SetNonceSource(CountingNoise);
  return digest;
}

TEST(SaslPlain, InitialResponseIsZeroUserZeroPassword) {
  struct Case {
    std::u16string user;
    std::u16string password;
    std::string expected;
  } cases[] = {
      {u"", u"", std::string("\0\0", 2)},
      {u"alice", u"pw", std::string("\0alice\0pw", 9)},
      {u"\u00e9", u"\u20ac", std::string("\0\xC3\xA9\0\xE2\x82\xAC", 7)},
  };
  for (const auto& c : cases) {
    imSaslPlain plain("example.com", c.user, c.password);
    nsCString response = "old";
    EXPECT_EQ(NS_OK, plain.GetInitialResponse(response));
    EXPECT_EQ(c.expected, response);
  }
}

TEST(SaslPlain, AnyChallengeIsAFailureAndLeavesTheResponse) {
  imSaslPlain plain("example.com", u"alice", u"pw");
  imSaslAnonymous anonymous;
  for (imSaslMechanism* mechanism :
       {static_cast<imSaslMechanism*>(&plain), static_cast<imSaslMechanism*>(&anonymous)}) {
    for (const char* challenge : {"", "realm=\"x\""}) {
      nsCString response = "untouched";
      EXPECT_EQ(IM_ERROR_AUTH_FAILED, mechanism->RespondToChallenge(challenge, response));
      EXPECT_EQ("untouched", response);
    }
  }
  nsCString initial = "old";
  EXPECT_EQ(NS_OK, anonymous.GetInitialResponse(initial));
  EXPECT_EQ("", initial);
}

TEST(SaslDigestMd5, ResponseMatchesAnIndependentComputation) {
  imSaslDigestMd5 digest = KnownDigest();
  nsCString initial = "old";
  EXPECT_EQ(NS_OK, digest.GetInitialResponse(initial));
  EXPECT_EQ("", initial);

  nsCString response;
  ASSERT_EQ(NS_OK, digest.RespondToChallenge(kChallenge, response));
  EXPECT_EQ(std::string("username=\"h\xC3\xA9lo\",realm=\"example.com\",nonce=\"OA6MG9tEQGm2hh\","
                        "cnonce=\"") +
                kCnonce + "\",nc=00000001,qop=auth,digest-uri=\"xmpp/example.com\",response=" +
                kResponse + ",charset=utf-8",
            response);

  // The server's proof is checked, then every later challenge gets an
  // empty response.
  response = "old";
  EXPECT_EQ(NS_OK, digest.RespondToChallenge(std::string("rspauth=") + kServerProof, response));
  EXPECT_EQ("", response);
  response = "old";
  EXPECT_EQ(NS_OK, digest.RespondToChallenge("", response));
  EXPECT_EQ("", response);
}

TEST(SaslDigestMd5, WrongOrEarlyServerProofIsRefused) {
  imSaslDigestMd5 digest = KnownDigest();
  nsCString response;
  EXPECT_EQ(IM_ERROR_AUTH_FAILED,
            digest.RespondToChallenge(std::string("rspauth=") + kServerProof, response));

  imSaslDigestMd5 answered = KnownDigest();
  ASSERT_EQ(NS_OK, answered.RespondToChallenge(kChallenge, response));
  EXPECT_EQ(IM_ERROR_AUTH_FAILED,
            answered.RespondToChallenge("rspauth=00000000000000000000000000000000", response));
}

TEST(SaslDigestMd5, EachDigestResponseCountsAndHasAFreshNonce) {
  imSaslDigestMd5 digest("example.com", u"alice", u"pw");
  nsCString first;
  nsCString second;
  ASSERT_EQ(NS_OK, digest.RespondToChallenge(kChallenge, first));
  ASSERT_EQ(NS_OK, digest.RespondToChallenge(kChallenge, second));
  const std::regex cnonce("cnonce=\"([A-Za-z0-9+/=]{16})\",nc=(\\w+),");
  std::smatch one;
  std::smatch two;
  ASSERT_TRUE(std::regex_search(first, one, cnonce));
  ASSERT_TRUE(std::regex_search(second, two, cnonce));
  EXPECT_EQ("00000001", one[2]);
  EXPECT_EQ("00000002", two[2]);
  EXPECT_NE(one[1], two[1]);
}

TEST(SaslDigestMd5, ChallengeDirectives) {
  struct Case {
    const char* challenge;
    nsresult result;
    const char* realmAndNonce;  // as they appear in the response
  } cases[] = {
      {"", NS_OK, "realm=\"\",nonce=\"\""},
      {"nonce=\"abc\"", NS_OK, "realm=\"\",nonce=\"abc\""},
      {"nonce=abc,qop=auth", NS_OK, "realm=\"\",nonce=\"abc\""},
      // No white space is skipped: " nonce" is not a directive name.
      {"realm=\"a\", nonce=\"b\"", NS_OK, "realm=\"a\",nonce=\"\""},
      {"Realm=\"x\",nonce=\"n\"", NS_OK, "realm=\"\",nonce=\"n\""},
      {"realm=\"a\\\",nonce=\"n\"", NS_OK, "realm=\"a\\\",nonce=\"n\""},
      {"realm=\"a\",realm=\"b\"", NS_OK, "realm=\"b\",nonce=\"\""},
      {"realm", IM_ERROR_AUTH_FAILED, nullptr},
      {"realm=", IM_ERROR_AUTH_FAILED, nullptr},
      {"realm=\"", IM_ERROR_AUTH_FAILED, nullptr},
      {"realm=\"\"", IM_ERROR_AUTH_FAILED, nullptr},
      {"realm=\"abc", IM_ERROR_AUTH_FAILED, nullptr},
      {"nonce=\"n\",qop", IM_ERROR_AUTH_FAILED, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.challenge);
    imSaslDigestMd5 digest("example.com", u"alice", u"pw");
    nsCString response = "untouched";
    EXPECT_EQ(c.result, digest.RespondToChallenge(c.challenge, response));
    if (c.realmAndNonce) {
      EXPECT_NE(std::string::npos, response.find(std::string(",") + c.realmAndNonce + ","));
    } else {
      EXPECT_EQ("untouched", response);
    }
  }
}

TEST(SaslDigestMd5, SuccessNeedsTheServersProof) {
  const std::string proof = std::string("rspauth=") + kServerProof;
  nsCString response;
  {
    // The proof came as a final challenge.
    imSaslDigestMd5 digest = KnownDigest();
    ASSERT_EQ(NS_OK, digest.RespondToChallenge(kChallenge, response));
    ASSERT_EQ(NS_OK, digest.RespondToChallenge(proof, response));
    EXPECT_EQ(NS_OK, digest.VerifySuccess(""));
  }
  {
    // The proof comes with the success.
    imSaslDigestMd5 digest = KnownDigest();
    ASSERT_EQ(NS_OK, digest.RespondToChallenge(kChallenge, response));
    EXPECT_EQ(NS_OK, digest.VerifySuccess(proof));
  }
  {
    // No proof at all, or a wrong one: the server did not show that it knows
    // the password.
    imSaslDigestMd5 digest = KnownDigest();
    ASSERT_EQ(NS_OK, digest.RespondToChallenge(kChallenge, response));
    EXPECT_EQ(IM_ERROR_AUTH_FAILED, digest.VerifySuccess(""));
    EXPECT_EQ(IM_ERROR_AUTH_FAILED,
              digest.VerifySuccess("rspauth=00000000000000000000000000000000"));
  }
  imSaslPlain plain("example.com", u"alice", u"pw");
  EXPECT_EQ(NS_OK, plain.VerifySuccess(""));
}

TEST(SaslDigestMd5, OversizedChallengeIsRefused) {
  imSaslDigestMd5 digest("example.com", u"alice", u"pw");
  nsCString response = "untouched";
  const std::string challenge = "realm=\"" + std::string(4096, 'a') + "\"";
  EXPECT_EQ(IM_ERROR_AUTH_FAILED, digest.RespondToChallenge(challenge, response));
  EXPECT_EQ("untouched", response);
}

TEST(SaslDigestMd5, MissingHashIsThePlatformsFailure) {
  nsComponentOverride noHash(NS_CRYPTO_HASH_CONTRACTID, static_cast<nsFactoryConstructor>(nullptr));
  imSaslDigestMd5 digest("example.com", u"alice", u"pw");
  nsCString response = "untouched";
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, digest.RespondToChallenge(kChallenge, response));
  EXPECT_EQ("untouched", response);
}

}  // namespace
