#include "nsSocketStreams.h"

#include "nsSocketTransport.h"

nsSocketInputStream::nsSocketInputStream(nsSocketTransport* aTransport) : mTransport(aTransport) {}

nsSocketInputStream::~nsSocketInputStream() {
  mTransport->ForgetInputStream(this);
  mTransport->CloseInput();
}

NS_IMPL_ISUPPORTS(nsSocketInputStream, nsIAsyncInputStream, nsIInputStream)

nsresult nsSocketInputStream::Close() {
  mTransport->CloseInput();
  return NS_OK;
}

nsresult nsSocketInputStream::Available(uint32_t* aAvailable) {
  if (!aAvailable) return NS_ERROR_NULL_POINTER;
  return mTransport->InputAvailable(aAvailable);
}

nsresult nsSocketInputStream::Read(char* aBuffer, uint32_t aCount, uint32_t* aRead) {
  if (!aRead || (!aBuffer && aCount > 0)) return NS_ERROR_NULL_POINTER;
  return mTransport->ReadInput(aBuffer, aCount, aRead);
}

nsresult nsSocketInputStream::IsNonBlocking(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = PR_TRUE;
  return NS_OK;
}

nsresult nsSocketInputStream::AsyncWait(nsIInputStreamCallback* aCallback) {
  return mTransport->WaitForInput(aCallback, this);
}

nsSocketOutputStream::nsSocketOutputStream(nsSocketTransport* aTransport, bool aBlocking)
    : mTransport(aTransport), mBlocking(aBlocking) {}

nsSocketOutputStream::~nsSocketOutputStream() {
  mTransport->ForgetOutputStream(this);
  mTransport->CloseOutput();
}

NS_IMPL_ISUPPORTS(nsSocketOutputStream, nsIOutputStream)

nsresult nsSocketOutputStream::Close() {
  mTransport->CloseOutput();
  return NS_OK;
}

nsresult nsSocketOutputStream::Flush() { return NS_OK; }

nsresult nsSocketOutputStream::Write(const char* aBuffer, uint32_t aCount, uint32_t* aWritten) {
  if (!aWritten || (!aBuffer && aCount > 0)) return NS_ERROR_NULL_POINTER;
  return mTransport->WriteOutput(aBuffer, aCount, aWritten);
}

nsresult nsSocketOutputStream::IsNonBlocking(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = mBlocking ? PR_FALSE : PR_TRUE;
  return NS_OK;
}
