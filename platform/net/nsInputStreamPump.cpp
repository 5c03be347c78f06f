// Reads an asynchronous input stream for a stream listener: waits until the
// stream is readable, hands it to the listener, and ends with exactly one
// OnStopRequest. Everything happens on the main thread's loop.
#include <asio.hpp>

#include "nsIAsyncInputStream.h"
#include "nsIRequest.h"
#include "nsMainLoopAsio.h"
#include "nsPlatformComponents.h"

namespace {

class nsInputStreamPump final : public nsIInputStreamPump, public nsIInputStreamCallback {
 public:
  NS_DECL_ISUPPORTS

  // nsIRequest
  nsresult GetStatus(nsresult* aStatus) override;
  nsresult Cancel(nsresult aStatus) override;

  // nsIInputStreamPump
  nsresult Init(nsIInputStream* aStream, int64_t aStreamPos, int64_t aStreamLen,
                uint32_t aSegmentSize, uint32_t aSegmentCount, PRBool aCloseWhenDone) override;
  nsresult AsyncRead(nsIStreamListener* aListener, nsISupports* aContext) override;

  // nsIInputStreamCallback
  nsresult OnInputStreamReady(nsIAsyncInputStream* aStream) override;

 private:
  ~nsInputStreamPump() override = default;

  enum class State { Idle, Starting, Reading, Stopped };

  void OnStart();
  void Wait();
  void Stop(nsresult aStatus);

  nsCOMPtr<nsIInputStream> mStream;
  nsCOMPtr<nsIAsyncInputStream> mAsyncStream;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsISupports> mContext;
  // The pump holds itself while the read runs: its starter need not.
  nsCOMPtr<nsInputStreamPump> mSelf;
  bool mCloseWhenDone = false;
  State mState = State::Idle;
  nsresult mStatus = NS_OK;
  bool mCanceled = false;
  bool mInListener = false;
  // Bytes the listener has taken so far.
  uint64_t mOffset = 0;
};

NS_IMPL_ISUPPORTS(nsInputStreamPump, nsIInputStreamPump, nsIRequest, nsIInputStreamCallback)

nsresult nsInputStreamPump::GetStatus(nsresult* aStatus) {
  if (!aStatus) return NS_ERROR_NULL_POINTER;
  *aStatus = mStatus;
  return NS_OK;
}

nsresult nsInputStreamPump::Cancel(nsresult aStatus) {
  // The first way the read ends is the one the listener hears.
  if (mState == State::Idle || mState == State::Stopped || mCanceled) return NS_OK;
  mCanceled = true;
  mStatus = aStatus;
  if (mState == State::Reading && !mInListener) {
    mAsyncStream->AsyncWait(nullptr);
    nsCOMPtr<nsInputStreamPump> self = this;
    asio::post(NS_GetMainLoop(), [self] {
      if (self->mState == State::Reading) self->Stop(self->mStatus);
    });
  }
  return NS_OK;
}

nsresult nsInputStreamPump::Init(nsIInputStream* aStream, int64_t, int64_t, uint32_t, uint32_t,
                                 PRBool aCloseWhenDone) {
  if (!aStream) return NS_ERROR_NULL_POINTER;
  if (mState != State::Idle) return NS_ERROR_ALREADY_INITIALIZED;
  mStream = aStream;
  mCloseWhenDone = aCloseWhenDone;
  return NS_OK;
}

nsresult nsInputStreamPump::AsyncRead(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  if (!mStream) return NS_ERROR_NOT_INITIALIZED;
  if (mState != State::Idle) return NS_ERROR_ALREADY_INITIALIZED;
  // The pump waits for the stream instead of polling it.
  mAsyncStream = do_QueryInterface<nsIAsyncInputStream>(mStream);
  if (!mAsyncStream) return NS_ERROR_NO_INTERFACE;
  mListener = aListener;
  mContext = aContext;
  mState = State::Starting;
  mSelf = this;
  nsCOMPtr<nsInputStreamPump> self = this;
  asio::post(NS_GetMainLoop(), [self] { self->OnStart(); });
  return NS_OK;
}

void nsInputStreamPump::OnStart() {
  mInListener = true;
  const nsresult rv = mListener->OnStartRequest(this, mContext);
  mInListener = false;
  if (NS_FAILED(rv) && !mCanceled) {
    mCanceled = true;
    mStatus = rv;
  }
  mState = State::Reading;
  if (mCanceled) {
    Stop(mStatus);
  } else {
    Wait();
  }
}

void nsInputStreamPump::Wait() {
  const nsresult rv = mAsyncStream->AsyncWait(this);
  if (NS_FAILED(rv)) Stop(rv);
}

nsresult nsInputStreamPump::OnInputStreamReady(nsIAsyncInputStream*) {
  if (mState != State::Reading || mCanceled) return NS_OK;
  uint32_t available = 0;
  nsresult rv = mStream->Available(&available);
  if (NS_SUCCEEDED(rv) && available == 0) {
    // Nothing waiting: a read of nothing tells the end of the stream (NS_OK)
    // from a stream that has nothing yet.
    char probe = 0;
    uint32_t read = 0;
    rv = mStream->Read(&probe, 0, &read);
    if (rv == NS_BASE_STREAM_WOULD_BLOCK) {
      Wait();
    } else {
      Stop(rv);
    }
    return NS_OK;
  }
  if (NS_FAILED(rv)) {
    Stop(rv);
    return NS_OK;
  }

  mInListener = true;
  rv = mListener->OnDataAvailable(this, mContext, mStream, static_cast<uint32_t>(mOffset),
                                  available);
  mInListener = false;
  uint32_t left = 0;
  if (NS_SUCCEEDED(mStream->Available(&left)) && left <= available) mOffset += available - left;
  if (mCanceled) {
    Stop(mStatus);
  } else if (NS_FAILED(rv)) {
    Stop(rv);
  } else {
    // Bytes the listener left unread make the stream ready again at once.
    Wait();
  }
  return NS_OK;
}

void nsInputStreamPump::Stop(nsresult aStatus) {
  if (mState == State::Stopped) return;
  mState = State::Stopped;
  mStatus = aStatus;
  nsCOMPtr<nsInputStreamPump> self = std::move(mSelf);
  mAsyncStream->AsyncWait(nullptr);
  if (mCloseWhenDone) mStream->Close();
  nsCOMPtr<nsIStreamListener> listener = std::move(mListener);
  nsCOMPtr<nsISupports> context = std::move(mContext);
  mAsyncStream = nullptr;
  mStream = nullptr;
  listener->OnStopRequest(this, context, aStatus);
}

}  // namespace

nsresult NS_NewInputStreamPump(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsInputStreamPump> pump = new nsInputStreamPump;
  return pump->QueryInterface(aIID, aResult);
}
