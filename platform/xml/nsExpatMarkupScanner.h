// Where markup ends in the UTF-8 text fed to Expat. With reparse deferral
// Expat may sit on a tag it could already finish; the parser asks it to
// finish only when a tag, comment or processing instruction has ended
// since Expat last reported one, so that a long token still coming in is
// not scanned again at every piece. The scanner errs on the side of "it
// may have ended": a wrong "yes" costs one needless reparse, a wrong "no"
// would leave an element undelivered. Expat's own events say where markup
// ended before, so only the text after the last of them is read here.
#pragma once

#include <cstddef>
#include <cstdint>

class nsExpatMarkupScanner {
 public:
  // Expat has reported markup that ends at `aOffset`: the text before it
  // need not be read, and markup starts afresh there.
  void SkipTo(int64_t aOffset);
  // Reads the document's bytes from ScannedTo() up to `aEnd`; `aBytes`
  // holds them.
  void Scan(const char* aBytes, int64_t aEnd);
  int64_t ScannedTo() const { return mScannedTo; }
  // The position just past the last end of markup seen; 0 before any.
  int64_t LastEnd() const { return mLastEnd; }

 private:
  enum class State : uint8_t {
    kText,       // character data, up to the next "<"
    kOpen,       // right after "<"
    kBang,       // after "<!"
    kBangDash,   // after "<!-"
    kCDataOpen,  // after "<![", up to the "[" that opens the content
    // Inside a comment, a CDATA section or a processing instruction, up to
    // its "-->", "]]>" or "?>".
    kClosing,
    kTag,     // inside a start or end tag, outside quotes
    kQuoted,  // inside an attribute value
    // A document type declaration: its markup is too varied to follow,
    // so every byte from here on may end something.
    kDeclaration,
  };

  // What ends the markup at hand: `mCloserRun` times `mCloser`, then ">".
  void CloseWith(char aCloser, int aRun);

  State mState = State::kText;
  char mQuote = 0;
  char mCloser = 0;
  int mCloserRun = 0;
  // How many of mCloser came just before.
  int mRun = 0;
  int64_t mLastEnd = 0;
  int64_t mScannedTo = 0;
};
