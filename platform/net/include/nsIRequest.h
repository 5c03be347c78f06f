// Asynchronous reads: the request, its observer and the input stream pump.
#pragma once

#include "nsIStreams.h"

class nsIRequest : public nsISupports {
 public:
  NS_DECLARE_IID("a7bf61ef-3a09-4989-a5bf-cd7f39ac8e05");

  virtual nsresult GetStatus(nsresult* aStatus) = 0;
  // Ends the request; its observer hears OnStopRequest with `aStatus`.
  virtual nsresult Cancel(nsresult aStatus) = 0;
};

class nsIRequestObserver : public nsISupports {
 public:
  NS_DECLARE_IID("ca5f6323-c43f-46ab-a855-fc64968e8d8a");

  virtual nsresult OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) = 0;
  virtual nsresult OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) = 0;
};

class nsIStreamListener : public nsIRequestObserver {
 public:
  NS_DECLARE_IID("1a637020-1482-11d3-9333-00104ba0fd40");

  // Bytes are waiting in `aStream`. A failure returned here cancels the
  // request with that status.
  virtual nsresult OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext,
                                   nsIInputStream* aStream, uint32_t aSourceOffset,
                                   uint32_t aCount) = 0;
};

// Reads a non-blocking input stream on the thread that started it and
// reports to a stream listener.
class nsIInputStreamPump : public nsIRequest {
 public:
  NS_DECLARE_IID("400f5468-97e7-4d2b-9c65-a82aecc7ae82");

  virtual nsresult Init(nsIInputStream* aStream, int64_t aStreamPos, int64_t aStreamLen,
                        uint32_t aSegmentSize, uint32_t aSegmentCount, PRBool aCloseWhenDone) = 0;
  virtual nsresult AsyncRead(nsIStreamListener* aListener, nsISupports* aContext) = 0;
};

constexpr nsCID NS_INPUTSTREAMPUMP_CID = nsID::Parse("ccd0e960-7947-4635-b70e-4c661b63d675");
