// NSPR's formatting, scanning and Base64 calls as the Windows build gives
// them: the C library's printf and scanf, crypt32's Base64, with NSPR's
// lengths, terminators and refusals.
#include <gtest/gtest.h>

#include <nspr/plbase64.h>
#include <nspr/prmem.h>
#include <nspr/prprf.h>

#include <string>

namespace {

// RFC 4648's vectors, bytes that are not text, and zero bytes.
const struct {
  std::string bytes;
  std::string text;
} kBase64[] = {
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {std::string("\0\xff\x80", 3), "AP+A"},
    {std::string(4, '\0'), "AAAAAA=="},
};

TEST(NsprBase64, EncodesWithPaddingAndNoLineBreaks) {
  for (const auto& c : kBase64) {
    SCOPED_TRACE(c.text);
    char* encoded = PL_Base64Encode(c.bytes.data(), static_cast<PRUint32>(c.bytes.size()), nullptr);
    ASSERT_NE(nullptr, encoded);
    EXPECT_EQ(c.text, encoded);
    PR_Free(encoded);
  }
  // Long input stays on one line.
  const std::string big(300, 'x');
  char* encoded = PL_Base64Encode(big.data(), static_cast<PRUint32>(big.size()), nullptr);
  ASSERT_NE(nullptr, encoded);
  EXPECT_EQ(std::string::npos, std::string(encoded).find_first_of("\r\n"));
  EXPECT_EQ(400u, std::string(encoded).size());
  PR_Free(encoded);
}

TEST(NsprBase64, DecodesWithOrWithoutPadding) {
  for (const auto& c : kBase64) {
    SCOPED_TRACE(c.text);
    const std::string unpadded = c.text.substr(0, c.text.find('='));
    for (const std::string& text : {c.text, unpadded}) {
      char* decoded = PL_Base64Decode(text.data(), static_cast<PRUint32>(text.size()), nullptr);
      ASSERT_NE(nullptr, decoded) << text;
      EXPECT_EQ(c.bytes, std::string(decoded, c.bytes.size())) << text;
      EXPECT_EQ('\0', decoded[c.bytes.size()]) << text;
      PR_Free(decoded);
    }
  }
}

TEST(NsprBase64, RefusesWhatIsNotBase64) {
  for (const std::string text : {"Zm9v!A==", "Z", "Zm9vY", "Zm 9", "Zm\r\n9v", "Zm=9"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(nullptr, PL_Base64Decode(text.data(), static_cast<PRUint32>(text.size()), nullptr));
  }
}

TEST(NsprFormat, WritesWhatFitsAndCountsIt) {
  char buffer[16];
  EXPECT_EQ(8u, PR_snprintf(buffer, sizeof buffer, "%08x", 255u));
  EXPECT_STREQ("000000ff", buffer);
  EXPECT_EQ(3u, PR_snprintf(buffer, 4, "%s", "abcdef"));
  EXPECT_STREQ("abc", buffer);
  EXPECT_EQ(0u, PR_snprintf(buffer, 1, "%d", 42));
  EXPECT_STREQ("", buffer);
}

TEST(NsprScan, ReadsALeadingNumber) {
  const struct {
    const char* text;
    PRInt32 stored;
    float value;
  } cases[] = {{"1.0", 1, 1.0f}, {"0.9 beta", 1, 0.9f}, {"x", 0, 0}, {"", -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    float value = 0;
    EXPECT_EQ(c.stored, PR_sscanf(c.text, "%f", &value));
    EXPECT_FLOAT_EQ(c.value, value);
  }
}

}  // namespace
