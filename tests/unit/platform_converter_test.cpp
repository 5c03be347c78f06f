#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "nsComponentManager.h"
#include "nsIStreams.h"
#include "nsString.h"

namespace {

// A non-blocking byte stream that hands out what the test queued: a chunk
// of bytes, read in as many calls as the reader needs, then a failure that
// is reported once, or the end of the stream, which stays. An empty queue
// means nothing is waiting now.
class QueuedInputStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS

  void Bytes(std::string aBytes) { mSteps.push_back({std::move(aBytes), NS_OK, false}); }
  void Failure(nsresult aFailure) { mSteps.push_back({{}, aFailure, false}); }
  void End() { mSteps.push_back({{}, NS_OK, true}); }

  bool closed = false;

  nsresult Close() override {
    closed = true;
    return NS_OK;
  }
  nsresult Available(uint32_t* aAvailable) override {
    *aAvailable = mSteps.empty() ? 0 : static_cast<uint32_t>(mSteps.front().bytes.size());
    return NS_OK;
  }
  nsresult Read(char* aBuffer, uint32_t aCount, uint32_t* aRead) override {
    *aRead = 0;
    if (mSteps.empty()) return NS_BASE_STREAM_WOULD_BLOCK;
    Step& step = mSteps.front();
    if (step.end) return NS_OK;
    if (NS_FAILED(step.failure)) {
      const nsresult failure = step.failure;
      mSteps.pop_front();
      return failure;
    }
    const size_t count = std::min<size_t>(aCount, step.bytes.size());
    std::memcpy(aBuffer, step.bytes.data(), count);
    step.bytes.erase(0, count);
    if (step.bytes.empty()) mSteps.pop_front();
    *aRead = static_cast<uint32_t>(count);
    return NS_OK;
  }
  nsresult IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }

 private:
  ~QueuedInputStream() override = default;

  struct Step {
    std::string bytes;
    nsresult failure;
    bool end;
  };
  std::deque<Step> mSteps;
};

NS_IMPL_ISUPPORTS(QueuedInputStream, nsIInputStream)

class ConverterTest : public testing::Test {
 protected:
  void Init(int32_t aBufferSize = 8192, char16_t aReplacement = 0xFFFD) {
    converter = do_CreateInstance<nsIConverterInputStream>(NS_CONVERTERINPUTSTREAM_CONTRACTID);
    ASSERT_TRUE(converter);
    ASSERT_EQ(NS_OK, converter->Init(stream, "UTF-8", aBufferSize, aReplacement));
  }

  // One Read of at most `aCount` units, which must succeed.
  std::u16string Read(uint32_t aCount = 511) {
    std::u16string units(aCount, u'\0');
    uint32_t read = 0;
    EXPECT_EQ(NS_OK, converter->Read(units.data(), aCount, &read));
    units.resize(read);
    return units;
  }

  nsCOMPtr<QueuedInputStream> stream = new QueuedInputStream;
  nsCOMPtr<nsIConverterInputStream> converter;
};

// The pipeline hands the parser pieces of at most 511 units; each Read must
// give as many as are there, whatever the size of the converter's buffer.
TEST_F(ConverterTest, ReadsAsManyUnitsAsAreAvailable) {
  for (const int32_t bufferSize : {8192, 0, -1, 100, 1}) {
    SCOPED_TRACE(bufferSize);
    stream = new QueuedInputStream;
    std::string ascii;
    for (int i = 0; i < 2000; ++i) ascii += static_cast<char>('a' + i % 26);
    stream->Bytes(ascii);
    Init(bufferSize);
    std::u16string all;
    for (const size_t expected : {511, 511, 511, 467, 0}) {
      const std::u16string piece = Read();
      EXPECT_EQ(expected, piece.size());
      all += piece;
    }
    EXPECT_EQ(NS_ConvertUTF8toUTF16(ascii), all);
  }
}

TEST_F(ConverterTest, CharacterSplitAcrossNotificationsDecodesAsOne) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  for (size_t split = 1; split < emoji.size(); ++split) {
    SCOPED_TRACE(split);
    stream = new QueuedInputStream;
    Init();
    stream->Bytes("a" + emoji.substr(0, split));
    EXPECT_EQ(u"a", Read());
    EXPECT_EQ(u"", Read());
    stream->Bytes(emoji.substr(split) + "b");
    EXPECT_EQ(u"\U0001F600b", Read());
  }
}

TEST_F(ConverterTest, MalformedBytesBecomeTheReplacement) {
  const struct {
    char16_t replacement;
    std::u16string text;
  } cases[] = {
      {0xFFFD, u"a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD"},
      {u'?', u"a?b??c???"},
  };
  for (const auto& c : cases) {
    stream = new QueuedInputStream;
    stream->Bytes(
        "a\xFF"
        "b\xC0\xAF"
        "c\xED\xA0\x80");
    Init(8192, c.replacement);
    EXPECT_EQ(c.text, Read());
  }
}

TEST_F(ConverterTest, SequenceCutShortByTheEndBecomesOneReplacement) {
  stream->Bytes("a\xE2\x82");
  stream->End();
  Init();
  EXPECT_EQ(u"a\uFFFD", Read());
  EXPECT_EQ(u"", Read());
}

TEST_F(ConverterTest, ReplacementAtTheEndWaitsForRoom) {
  stream->Bytes("a\xE2\x82");
  stream->End();
  Init();
  EXPECT_EQ(u"a", Read(1));
  EXPECT_EQ(u"\uFFFD", Read(1));
  EXPECT_EQ(u"", Read(1));
}

TEST_F(ConverterTest, SurrogatePairIsNeverSplitBetweenReads) {
  stream->Bytes(
      "a\xF0\x9F\x98\x80"
      "b");
  Init();
  EXPECT_EQ(u"a", Read(2));
  EXPECT_EQ(u"\U0001F600", Read(2));
  EXPECT_EQ(u"b", Read(2));
}

TEST_F(ConverterTest, UnderlyingFailureComesAfterTheTextBeforeIt) {
  constexpr nsresult kFailure = NS_ERROR_NET_RESET;
  stream->Bytes("abc");
  stream->Failure(kFailure);
  stream->Failure(kFailure);
  stream->Bytes("d");
  Init();
  EXPECT_EQ(u"abc", Read());
  char16_t units[8];
  uint32_t read = 99;
  EXPECT_EQ(kFailure, converter->Read(units, 8, &read));
  EXPECT_EQ(0u, read);
  EXPECT_EQ(kFailure, converter->Read(units, 8, &read));
  EXPECT_EQ(u"d", Read());
}

TEST_F(ConverterTest, MisuseFails) {
  converter = do_CreateInstance<nsIConverterInputStream>(NS_CONVERTERINPUTSTREAM_CONTRACTID);
  ASSERT_TRUE(converter);
  char16_t units[4];
  uint32_t read = 0;
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, converter->Read(units, 4, &read));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, converter->Init(stream, "ISO-8859-1", 0, 0xFFFD));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, converter->Init(nullptr, "UTF-8", 0, 0xFFFD));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, converter->Init(stream, nullptr, 0, 0xFFFD));
  EXPECT_EQ(NS_OK, converter->Init(stream, "utf-8", 0, 0xFFFD));
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, converter->Init(stream, "UTF-8", 0, 0xFFFD));

  EXPECT_EQ(NS_OK, converter->Close());
  EXPECT_TRUE(stream->closed);
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, converter->Read(units, 4, &read));
}

}  // namespace
