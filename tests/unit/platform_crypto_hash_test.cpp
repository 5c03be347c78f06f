#include <gtest/gtest.h>

#include <string>

#include "HexText.h"
#include "nsComponentManager.h"
#include "nsICryptoHash.h"

namespace {

class CryptoHashTest : public testing::Test {
 protected:
  void SetUp() override {
    hash = do_CreateInstance<nsICryptoHash>(NS_CRYPTO_HASH_CONTRACTID);
    ASSERT_TRUE(hash);
  }

  nsresult Update(const std::string& aData) {
    return hash->Update(reinterpret_cast<const uint8_t*>(aData.data()),
                        static_cast<uint32_t>(aData.size()));
  }

  std::string Digest(uint32_t aAlgorithm, const std::string& aData, bool aASCII = false) {
    EXPECT_EQ(NS_OK, hash->Init(aAlgorithm));
    EXPECT_EQ(NS_OK, Update(aData));
    std::string result;
    EXPECT_EQ(NS_OK, hash->Finish(aASCII, result));
    return result;
  }

  nsCOMPtr<nsICryptoHash> hash;
};

// The test suites of RFC 1321 and of FIPS 180.
TEST_F(CryptoHashTest, KnownDigests) {
  const struct {
    uint32_t algorithm;
    std::string data;
    const char* hex;
  } cases[] = {
      {nsICryptoHash::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {nsICryptoHash::MD5, "a", "0cc175b9c0f1b6a831c399e269772661"},
      {nsICryptoHash::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {nsICryptoHash::MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {nsICryptoHash::MD5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {nsICryptoHash::MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {nsICryptoHash::MD5,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {nsICryptoHash::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {nsICryptoHash::SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {nsICryptoHash::SHA1, std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {nsICryptoHash::SHA256, "abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {nsICryptoHash::SHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca1"
       "34c825a7"},
      {nsICryptoHash::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23"
       "a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(c.hex, HexText(Digest(c.algorithm, c.data)));
  }
}

TEST_F(CryptoHashTest, DigestInPiecesEqualsTheWhole) {
  ASSERT_EQ(NS_OK, hash->Init(nsICryptoHash::SHA1));
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(NS_OK, Update(std::string(1000, 'a')));
  EXPECT_EQ(NS_OK, hash->Update(nullptr, 0));
  std::string digest;
  ASSERT_EQ(NS_OK, hash->Finish(PR_FALSE, digest));
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", HexText(digest));
}

TEST_F(CryptoHashTest, AsciiFormIsBase64) {
  EXPECT_EQ("1B2M2Y8AsgTpgAmY7PhCfg==", Digest(nsICryptoHash::MD5, "", true));
  EXPECT_EQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", Digest(nsICryptoHash::SHA1, "abc", true));
}

TEST_F(CryptoHashTest, FinishEndsTheDigest) {
  std::string result = "untouched";
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, Update("a"));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, hash->Finish(PR_FALSE, result));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, hash->Init(1));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, Update("a"));

  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", HexText(Digest(nsICryptoHash::MD5, "abc")));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, Update("a"));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, hash->Finish(PR_FALSE, result));
  EXPECT_EQ("untouched", result);

  // Init starts afresh, also in the middle of a digest.
  ASSERT_EQ(NS_OK, hash->Init(nsICryptoHash::SHA1));
  ASSERT_EQ(NS_OK, Update("discarded"));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d",
            HexText(Digest(nsICryptoHash::SHA1, "abc")));
}

TEST(CryptoHashRandom, FillsTheBuffer) {
  uint8_t first[32] = {};
  uint8_t second[32] = {};
  ASSERT_EQ(NS_OK, NS_GetRandomBytes(first, sizeof first));
  ASSERT_EQ(NS_OK, NS_GetRandomBytes(second, sizeof second));
  EXPECT_NE(std::string(first, first + 32), std::string(second, second + 32));
  EXPECT_NE(std::string(32, '\0'), std::string(first, first + 32));
  EXPECT_EQ(NS_OK, NS_GetRandomBytes(nullptr, 0));
}

}  // namespace
