// HMAC and PBKDF2: the vectors of RFC 2202, RFC 4231 and RFC 6070, and
// values computed with Python's hashlib for the other digests.
#include <gtest/gtest.h>

#include <string>

#include "HexText.h"
#include "nsHmac.h"
#include "nsICryptoHash.h"

namespace {

TEST(Hmac, KnownMacs) {
  const std::string key(20, '\x0b');
  const struct {
    uint32_t algorithm;
    std::string key;
    std::string data;
    const char* hex;
  } cases[] = {
      {nsICryptoHash::SHA1, key, "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {nsICryptoHash::SHA256, key, "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {nsICryptoHash::SHA256, "Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {nsICryptoHash::SHA512, key, "Hi There",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274e"
       "aea3f4e4be9d914eeb61f1702e696c203a126854"},
      // A key longer than the digest's block is hashed first.
      {nsICryptoHash::SHA256, std::string(131, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      // No key and no data.
      {nsICryptoHash::SHA1, "", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {nsICryptoHash::SHA256, "", "",
       "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string mac;
    ASSERT_EQ(NS_OK, NS_ComputeHmac(c.algorithm, c.key, c.data, mac));
    EXPECT_EQ(c.hex, HexText(mac));
    EXPECT_EQ(NS_DigestLength(c.algorithm), mac.size());
  }
}

TEST(Hmac, KnownDerivedKeys) {
  const struct {
    uint32_t algorithm;
    std::string password;
    std::string salt;
    uint32_t iterations;
    const char* hex;
  } cases[] = {
      {nsICryptoHash::SHA1, "password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {nsICryptoHash::SHA1, "password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {nsICryptoHash::SHA256, "password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      // Zero bytes are part of the password and of the salt.
      {nsICryptoHash::SHA512, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "9d9e9c4cd21fe4be24d5b8244c759665f39d98fc12a9ca759bb021db3cfadf345844aebe70dd8b2f6966f25f"
       "3613e1187bbd24ed2ca43ed13b246e4675be7ab9"},
      // An empty password, an empty salt.
      {nsICryptoHash::SHA256, "", "salt", 2,
       "62384466264daadc4144018c6bd864648272b34da8980d31521ffcce92ae003b"},
      {nsICryptoHash::SHA1, "password", "", 2, "28007d55461ac80ba13cda422e164b8c748ce706"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    std::string key;
    ASSERT_EQ(NS_OK, NS_DerivePbkdf2(c.algorithm, c.password, c.salt, c.iterations, key));
    EXPECT_EQ(c.hex, HexText(key));
  }
}

TEST(Hmac, RefusesWhatItCannotCompute) {
  std::string result = "untouched";
  EXPECT_EQ(NS_ERROR_INVALID_ARG, NS_ComputeHmac(1, "key", "data", result));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, NS_DerivePbkdf2(99, "password", "salt", 1, result));
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            NS_DerivePbkdf2(nsICryptoHash::SHA256, "password", "salt", 0, result));
  EXPECT_EQ("untouched", result);
  EXPECT_EQ(0u, NS_DigestLength(1));
}

}  // namespace
