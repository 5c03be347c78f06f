// The platform's own way for a reader to learn that a non-blocking input
// stream has become readable, so that the input stream pump never polls.
#pragma once

#include "nsIStreams.h"

class nsIAsyncInputStream;

class nsIInputStreamCallback : public nsISupports {
 public:
  NS_DECLARE_IID("89d1c564-9f8b-480b-9ffa-7462f378215e");

  virtual nsresult OnInputStreamReady(nsIAsyncInputStream* aStream) = 0;
};

class nsIAsyncInputStream : public nsIInputStream {
 public:
  NS_DECLARE_IID("e870b1f8-d051-48bd-b8e2-12b9310e80f4");

  // Calls `aCallback` once, from the main thread's event loop (never from
  // inside this call), as soon as a Read would not block: bytes are
  // waiting, the stream has ended or failed, or it was closed. A new call
  // replaces the waiting callback; null drops it.
  virtual nsresult AsyncWait(nsIInputStreamCallback* aCallback) = 0;
};
