// UTF-16 text decoded from a UTF-8 byte stream, read as far as the bytes go.
#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "nsIStreams.h"
#include "nsPlatformComponents.h"
#include "nsString.h"

namespace {

constexpr uint32_t kDefaultBufferSize = 8192;
// What one read takes at most, on the stack.
constexpr uint32_t kStackBytes = 4096;

// Charset names are matched without regard to case ("utf-8" is common).
bool IsUTF8(const char* aCharset) {
  constexpr std::string_view kUTF8 = "utf-8";
  const std::string_view name(aCharset);
  return std::equal(name.begin(), name.end(), kUTF8.begin(), kUTF8.end(),
                    [](char aLeft, char aRight) {
                      return std::tolower(static_cast<unsigned char>(aLeft)) == aRight;
                    });
}

class nsConverterInputStream final : public nsIConverterInputStream {
 public:
  NS_DECL_ISUPPORTS

  nsresult Init(nsIInputStream* aStream, const char* aCharset, int32_t aBufferSize,
                char16_t aReplacement) override;
  nsresult Read(char16_t* aBuffer, uint32_t aCount, uint32_t* aRead) override;
  nsresult Close() override;

 private:
  ~nsConverterInputStream() override = default;

  // Decodes buffered bytes into aBuffer from `*aWritten` on; false when the
  // destination took all it could and bytes are left.
  bool DecodeBuffered(char16_t* aBuffer, uint32_t aCount, uint32_t* aWritten);

  nsCOMPtr<nsIInputStream> mStream;
  bool mClosed = false;
  nsUTF8Decoder mDecoder;
  char16_t mReplacement = 0xFFFD;
  // The most bytes one read of the underlying stream takes.
  uint32_t mBufferSize = kDefaultBufferSize;
  // Bytes read but not yet decoded, which only a destination too small for
  // a character's units leaves; held only until they are decoded, so that
  // a stream with nothing waiting keeps no buffer.
  std::vector<char> mBytes;
  size_t mStart = 0;  // the unread bytes are [mStart, mEnd)
  size_t mEnd = 0;
  // A failure of the underlying stream that came after some text had been
  // decoded in the same call: that text went out first, the failure comes
  // with the next call.
  nsresult mPendingFailure = NS_OK;
};

NS_IMPL_ISUPPORTS(nsConverterInputStream, nsIConverterInputStream, nsIUnicharInputStream)

nsresult nsConverterInputStream::Init(nsIInputStream* aStream, const char* aCharset,
                                      int32_t aBufferSize, char16_t aReplacement) {
  if (!aStream || !aCharset || !IsUTF8(aCharset)) return NS_ERROR_INVALID_ARG;
  if (mStream || mClosed) return NS_ERROR_ALREADY_INITIALIZED;
  mStream = aStream;
  mReplacement = aReplacement;
  mDecoder = nsUTF8Decoder(aReplacement);
  if (aBufferSize > 0) mBufferSize = static_cast<uint32_t>(aBufferSize);
  return NS_OK;
}

nsresult nsConverterInputStream::Read(char16_t* aBuffer, uint32_t aCount, uint32_t* aRead) {
  if (!aBuffer || !aRead) return NS_ERROR_NULL_POINTER;
  *aRead = 0;
  if (mClosed) return NS_BASE_STREAM_CLOSED;
  if (!mStream) return NS_ERROR_NOT_INITIALIZED;
  if (NS_FAILED(mPendingFailure)) {
    const nsresult failure = mPendingFailure;
    mPendingFailure = NS_OK;
    return failure;
  }

  uint32_t written = 0;
  while (written < aCount && DecodeBuffered(aBuffer, aCount, &written)) {
    // A byte decodes to at most one unit, and a sequence begun in an
    // earlier read adds at most one: asking the stream for no more bytes
    // than the destination has room for lets them all be decoded at once,
    // straight from the stack.
    char bytes[kStackBytes];
    const uint32_t room = aCount - written - (mDecoder.HasPending() ? 1 : 0);
    const uint32_t ask = std::min({mBufferSize, kStackBytes, std::max<uint32_t>(room, 1)});
    uint32_t got = 0;
    const nsresult rv = mStream->Read(bytes, ask, &got);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) break;
    if (NS_FAILED(rv)) {
      if (written == 0) return rv;
      mPendingFailure = rv;
      break;
    }
    if (got == 0) {
      // The end of the stream: a sequence it cut short is malformed.
      if (mDecoder.HasPending() && written < aCount) {
        aBuffer[written++] = mReplacement;
        mDecoder = nsUTF8Decoder(mReplacement);
      }
      break;
    }
    size_t decoded = 0;
    const size_t used = mDecoder.Decode(bytes, got, aBuffer + written, aCount - written, &decoded);
    written += static_cast<uint32_t>(decoded);
    if (used < got) {
      mBytes.assign(bytes + used, bytes + got);
      mStart = 0;
      mEnd = mBytes.size();
    }
  }
  *aRead = written;
  return NS_OK;
}

bool nsConverterInputStream::DecodeBuffered(char16_t* aBuffer, uint32_t aCount,
                                            uint32_t* aWritten) {
  if (mStart == mEnd) return true;
  size_t decoded = 0;
  mStart += mDecoder.Decode(mBytes.data() + mStart, mEnd - mStart, aBuffer + *aWritten,
                            aCount - *aWritten, &decoded);
  *aWritten += static_cast<uint32_t>(decoded);
  if (mStart != mEnd) return false;
  mBytes = {};
  mStart = mEnd = 0;
  return true;
}

nsresult nsConverterInputStream::Close() {
  if (mClosed) return NS_OK;
  mClosed = true;
  nsCOMPtr<nsIInputStream> stream = std::move(mStream);
  return stream ? stream->Close() : NS_OK;
}

}  // namespace

nsresult NS_NewConverterInputStream(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsConverterInputStream> stream = new nsConverterInputStream;
  return stream->QueryInterface(aIID, aResult);
}
