// The two streams of a socket transport. They hold the transport and pass
// every call to it; letting go of a stream closes it.
#pragma once

#include "nsIAsyncInputStream.h"

class nsSocketTransport;

class nsSocketInputStream final : public nsIAsyncInputStream {
 public:
  NS_DECL_ISUPPORTS

  explicit nsSocketInputStream(nsSocketTransport* aTransport);

  nsresult Close() override;
  nsresult Available(uint32_t* aAvailable) override;
  nsresult Read(char* aBuffer, uint32_t aCount, uint32_t* aRead) override;
  // Always non-blocking: nothing may stall the main thread's loop.
  nsresult IsNonBlocking(PRBool* aResult) override;
  nsresult AsyncWait(nsIInputStreamCallback* aCallback) override;

 private:
  ~nsSocketInputStream() override;

  nsCOMPtr<nsSocketTransport> mTransport;
};

class nsSocketOutputStream final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS

  // `aBlocking` is what the owner asked for; either way every Write takes
  // all its bytes, which is what a blocking stream promises.
  nsSocketOutputStream(nsSocketTransport* aTransport, bool aBlocking);

  // Sends what is queued, then ends the sending side.
  nsresult Close() override;
  // The event loop sends the queued bytes; there is nothing to wait for.
  nsresult Flush() override;
  nsresult Write(const char* aBuffer, uint32_t aCount, uint32_t* aWritten) override;
  nsresult IsNonBlocking(PRBool* aResult) override;

 private:
  ~nsSocketOutputStream() override;

  nsCOMPtr<nsSocketTransport> mTransport;
  const bool mBlocking;
};
