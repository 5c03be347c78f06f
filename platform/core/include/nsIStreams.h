/// @file
/// Byte streams.
#pragma once

#include "nsCOMPtr.h"

/// A stream to read bytes from.
class nsIInputStream : public nsISupports {
 public:
  NS_DECLARE_IID("b6d67124-a5a8-43d1-b636-dc807956141d");

  /// Closes the stream; later reads fail.
  virtual nsresult Close() = 0;
  /// How many bytes can be read now without waiting.
  virtual nsresult Available(uint32_t* aAvailable) = 0;
  /// Reads up to `aCount` bytes. A non-blocking stream with nothing waiting
  /// fails with NS_BASE_STREAM_WOULD_BLOCK; at the end of the stream 0 bytes
  /// are read with NS_OK.
  virtual nsresult Read(char* aBuffer, uint32_t aCount, uint32_t* aRead) = 0;
  /// Whether reads return at once instead of waiting.
  virtual nsresult IsNonBlocking(PRBool* aResult) = 0;
};

/// A stream to write bytes to.
class nsIOutputStream : public nsISupports {
 public:
  NS_DECLARE_IID("a3293453-fe95-475f-b899-1c54889acf2f");

  /// Closes the stream; later writes fail with NS_BASE_STREAM_CLOSED.
  virtual nsresult Close() = 0;
  /// Hands on what was written.
  virtual nsresult Flush() = 0;
  /// Takes some of the bytes (a blocking stream at least one) and says how
  /// many. A closed stream fails with NS_BASE_STREAM_CLOSED.
  virtual nsresult Write(const char* aBuffer, uint32_t aCount, uint32_t* aWritten) = 0;
  /// Whether writes return at once instead of waiting.
  virtual nsresult IsNonBlocking(PRBool* aResult) = 0;
};

/// Text read from an underlying byte stream.
class nsIUnicharInputStream : public nsISupports {
 public:
  NS_DECLARE_IID("0a183e57-662a-4bc3-9453-d69ac6323e50");

  /// Reads up to `aCount` UTF-16 units; 0 when nothing is available now. A
  /// character of two units is never split, so it needs room for both.
  virtual nsresult Read(char16_t* aBuffer, uint32_t aCount, uint32_t* aRead) = 0;
  /// Closes the stream and the byte stream under it.
  virtual nsresult Close() = 0;
};

/// Text decoded from a byte stream.
class nsIConverterInputStream : public nsIUnicharInputStream {
 public:
  NS_DECLARE_IID("fc66ffb6-5404-4908-a4a3-27f92fa0579d");

  /// Decodes `aStream` from the charset (only "UTF-8", in any case), reading
  /// it in chunks of `aBufferSize` bytes (8192 when not positive) and putting
  /// `aReplacement` in place of malformed input. NS_ERROR_INVALID_ARG for
  /// another charset or a null stream, NS_ERROR_ALREADY_INITIALIZED the second
  /// time. Read then gives all the text the stream has ready, up to its count:
  /// a sequence cut at the end of the ready bytes is completed by the next
  /// bytes, or becomes one replacement at the end of the stream. A failure of
  /// the stream comes with the first Read that has no text before it.
  virtual nsresult Init(nsIInputStream* aStream, const char* aCharset, int32_t aBufferSize,
                        char16_t aReplacement) = 0;
};

/// The contract ID of the converter input stream.
constexpr const char* NS_CONVERTERINPUTSTREAM_CONTRACTID =
    "@mozilla.org/intl/converter-input-stream;1";
