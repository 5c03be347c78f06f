// The platform's XML parser: Expat behind nsIParser, reading the UTF-16 text
// it is given and reporting to an nsIExpatSink with namespace-qualified names.
#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nsExpatArena.h"
#include "nsExpatDeferral.h"
#include "nsExpatIdle.h"
#include "nsExpatInput.h"
#include "nsExpatMarkupScanner.h"
#include "nsIParser.h"
#include "nsITimer.h"
#include "nsPlatformComponents.h"
#include "nsPlatformSettings.h"

namespace {

// A hostile peer must not be able to grow the element builder's tree without
// bound or make the code that walks it recurse arbitrarily deep, and every
// attribute becomes a DOM attribute. Real XMPP traffic stays far below both:
// a stanza nests a handful of levels and carries a few attributes.
constexpr int kMaxDepth = 256;  // the stream root is depth 1
constexpr size_t kMaxAttributes = 256;

// Expat joins namespace URI, local name and prefix with this byte. It can
// never occur in XML text, so it cannot be confused with a name's own
// characters; the sink sees U+FFFF in its place.
constexpr XML_Char kExpatSeparator = '\x01';
constexpr char16_t kSinkSeparator = 0xFFFF;

// Expat is fed UTF-8, which it reads fastest: its handlers then get
// character data straight from its buffer, where UTF-16 input would first
// be converted piece by piece. An encoding given at creation wins over the
// document's declaration, which names the encoding of the bytes before they
// were decoded to UTF-16.
constexpr XML_Char kInputEncoding[] = "UTF-8";

// A long text goes to Expat in parts of at most this many units, so that
// the room asked of Expat for one part stays small.
constexpr size_t kMaxUnitsPerPart = 65536;

// One child of the document's root, with the markup before it at the top
// level, may take this many bytes of UTF-8 unless the platform setting says
// otherwise: far above what servers send (they cap stanzas at 64 to 256
// KiB), far below what would hurt a client.
constexpr size_t kDefaultMaxStanzaBytes = size_t{16} << 20;

constexpr char kMaxStanzaSetting[] = "xmpp.max_stanza_bytes";

// A platform setting that is a whole number of its own, or nothing when it
// is unset, empty or anything else.
std::optional<unsigned long long> NumberSetting(const char* aName) {
  const std::string text = NS_GetPlatformSetting(aName, "");
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end || text[0] == '-') return std::nullopt;
  return value;
}

size_t MaxStanzaBytes() {
  const std::optional<unsigned long long> value = NumberSetting(kMaxStanzaSetting);
  return value && *value ? static_cast<size_t>(*value) : kDefaultMaxStanzaBytes;
}

// A parser between stanzas that has had nothing to read for this long lets
// go of Expat's parser and buffers, which a silent connection would keep
// for as long as it lives otherwise; text that comes later starts a new one
// where the old one stood. Unless the platform setting says otherwise.
constexpr uint32_t kDefaultIdleMs = 5000;

constexpr char kIdleSetting[] = "xmpp.parser_idle_ms";

uint32_t IdleMs() {
  const std::optional<unsigned long long> value = NumberSetting(kIdleSetting);
  if (!value) return kDefaultIdleMs;
  return static_cast<uint32_t>(std::min<unsigned long long>(*value, UINT32_MAX));
}

// The root's start tag is kept, to start a new Expat parser with, only up to
// this size; a root with more namespace declarations keeps its parser.
constexpr size_t kMaxRootTagBytes = 4096;

// Appends Expat's value of an attribute as markup that Expat reads back as
// the same value: the characters that markup or normalization would change
// become references.
void AppendAttributeValue(std::string& aTag, const XML_Char* aValue) {
  for (; *aValue; ++aValue) {
    switch (*aValue) {
      case '&':
        aTag += "&amp;";
        break;
      case '<':
        aTag += "&lt;";
        break;
      case '\'':
        aTag += "&apos;";
        break;
      case '\t':
        aTag += "&#9;";
        break;
      case '\n':
        aTag += "&#10;";
        break;
      case '\r':
        aTag += "&#13;";
        break;
      default:
        aTag += *aValue;
        break;
    }
  }
}

// Conversion buffers bigger than this are given back after the event that
// needed them, so that one huge stanza does not keep its memory for the
// rest of the stream.
constexpr size_t kKeptUnits = 65536;

// Expat's separator becomes the sink's in `aLength` units of a name. The
// separator is 1 and the sink's 0xFFFF, so a unit ORed with "is it 1" is
// the answer; eight units at a time where the processor has the
// instructions for it.
void MarkSeparators(char16_t* aUnits, size_t aLength) {
  static_assert(kExpatSeparator == 1 && kSinkSeparator == 0xFFFF);
  size_t at = 0;
#if defined(__SSE2__)
  constexpr size_t kWide = 8;
  const __m128i separator = _mm_set1_epi16(1);
  for (; at + kWide <= aLength; at += kWide) {
    auto* block = reinterpret_cast<__m128i*>(aUnits + at);
    const __m128i units = _mm_loadu_si128(block);
    _mm_storeu_si128(block, _mm_or_si128(units, _mm_cmpeq_epi16(units, separator)));
  }
#endif
  for (; at < aLength; ++at) {
    if (aUnits[at] == static_cast<char16_t>(kExpatSeparator)) aUnits[at] = kSinkSeparator;
  }
}

// Expat's UTF-8 text in UTF-16, in memory kept from one event to the next:
// it grows to the longest text seen and is neither freed nor filled in
// between, so that a steady stream of events allocates nothing.
class nsExpatText {
 public:
  void Clear() { mLength = 0; }

  // Appends `aLength` bytes; in a name, Expat's separator becomes the sink's.
  void Append(const XML_Char* aText, size_t aLength, bool aName);
  // Appends a zero-terminated text and the terminating zero unit.
  void AppendTerminated(const XML_Char* aText, bool aName) {
    Append(aText, std::strlen(aText), aName);
    mUnits[mLength++] = u'\0';
  }
  // The text alone, zero-terminated.
  const char16_t* Set(const XML_Char* aText, bool aName = false) {
    Clear();
    AppendTerminated(aText, aName);
    return mUnits.data();
  }

  const char16_t* Data() const { return mUnits.data(); }
  size_t Length() const { return mLength; }
  // Drops what follows the first `aLength` units, and the room beyond
  // what everyday text needs.
  void Truncate(size_t aLength) {
    mLength = aLength;
    if (mUnits.size() > kKeptUnits) {
      mUnits =
          std::vector<char16_t>(mUnits.begin(), mUnits.begin() + static_cast<ptrdiff_t>(aLength));
    }
  }
  // Gives back memory beyond what everyday text needs.
  void Trim() {
    if (mUnits.size() > kKeptUnits) {
      mUnits = {};
      mLength = 0;
    }
  }
  void Free() {
    mUnits = {};
    mLength = 0;
  }
  // Keeps no room beyond the text.
  void Compact() {
    mUnits =
        std::vector<char16_t>(mUnits.begin(), mUnits.begin() + static_cast<ptrdiff_t>(mLength));
  }

 private:
  std::vector<char16_t> mUnits;
  size_t mLength = 0;
};

void nsExpatText::Append(const XML_Char* aText, size_t aLength, bool aName) {
  // A byte gives at most one unit; one more is kept for a terminating zero.
  const size_t needed = mLength + aLength + 1;
  if (mUnits.size() < needed) mUnits.resize(std::max(needed, 2 * mUnits.size()));
  char16_t* out = mUnits.data() + mLength;
  // Names, attribute values and most text start with ASCII, often are
  // nothing else and are short: the ASCII at the start is widened here,
  // eight bytes at a time, the decoder's setup and calls being more than
  // the work for a few bytes.
  size_t written = 0;
#if defined(__SSE2__)
  for (; written + 16 <= aLength; written += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aText + written));
    if (_mm_movemask_epi8(bytes)) break;
    auto* units = reinterpret_cast<__m128i*>(out + written);
    _mm_storeu_si128(units, _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(units + 1, _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  }
#endif
  constexpr uint64_t kNonAscii = 0x8080808080808080;
  for (uint64_t block; written + 8 <= aLength; written += 8) {
    std::memcpy(&block, aText + written, sizeof block);
    if (block & kNonAscii) break;
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aText + written));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + written),
                     _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
    for (size_t k = 0; k < 8; ++k) {
      out[written + k] = static_cast<char16_t>(static_cast<unsigned char>(aText[written + k]));
    }
#endif
  }
  while (written < aLength && static_cast<unsigned char>(aText[written]) < 0x80) {
    out[written] = static_cast<char16_t>(aText[written]);
    ++written;
  }
  if (written < aLength) {
    // Expat hands out whole characters only, so nothing is left pending.
    nsUTF8Decoder decoder;
    size_t rest = 0;
    decoder.Decode(aText + written, aLength - written, out + written, aLength - written, &rest);
    written += rest;
  }
  if (aName) MarkSeparators(out, written);
  mLength += written;
}

// Where a malformed document went wrong, for the sink's ReportError. Lines
// and columns are counted from 1.
class nsExpatParseError final : public nsIScriptError {
 public:
  nsExpatParseError(uint32_t aLine, uint32_t aColumn) : mLine(aLine), mColumn(aColumn) {}

  NS_DECL_ISUPPORTS

  nsresult GetLineNumber(uint32_t* aLine) override {
    if (!aLine) return NS_ERROR_NULL_POINTER;
    *aLine = mLine;
    return NS_OK;
  }
  nsresult GetColumnNumber(uint32_t* aColumn) override {
    if (!aColumn) return NS_ERROR_NULL_POINTER;
    *aColumn = mColumn;
    return NS_OK;
  }

 private:
  ~nsExpatParseError() override = default;

  uint32_t mLine;
  uint32_t mColumn;
};

NS_IMPL_ISUPPORTS(nsExpatParseError, nsIScriptError)

// Answered by the platform's parser alone, for NS_ExpatParserIsIdle.
constexpr nsIID kExpatParserIID = nsID::Parse("6f0c5d8e-3b1a-4e43-9a55-0d7b6a8e2c14");

class nsExpatParser final : public nsIParser {
 public:
  NS_DECL_ISUPPORTS

  nsresult Init();
  // Expat's parser has been let go of, between stanzas.
  bool Idle() const { return !mExpat && mStarted && !mEnded && !Stopped(); }

  nsresult SetContentSink(nsIContentSink* aSink) override;
  nsresult SetDocumentCharset(const nsACString&, int32_t) override { return NS_OK; }
  nsresult Parse(const nsAString& aBuffer, void* aKey, const nsACString& aContentType,
                 PRBool aLastCall, int32_t aMode) override;

 private:
  ~nsExpatParser() override;

  // What the idle timer calls; part of the parser, whose destructor cancels
  // the timer, so the timer's reference never frees it.
  class IdleCallback final : public nsITimerCallback {
   public:
    explicit IdleCallback(nsExpatParser& aParser) : mParser(aParser) {}
    nsresult QueryInterface(const nsIID& aIID, void** aResult) override {
      return NS_TableQueryInterface<nsITimerCallback>(this, aIID, aResult);
    }
    uint32_t AddRef() override { return 2; }
    uint32_t Release() override { return 1; }
    nsresult Notify(nsITimer*) override {
      mParser.OnIdleTimer();
      return NS_OK;
    }

   private:
    nsExpatParser& mParser;
  };

  // Makes mExpat and sets it up; false, and mStatus says why, on failure.
  bool CreateExpat();
  // Where a parse leaves the parser between stanzas with nothing unread,
  // the parser lets go of Expat's state at once or arms its idle timer.
  void NoteParseDone();
  bool BetweenStanzas();
  void OnIdleTimer();
  void ArmIdleTimer();
  // Frees Expat's parser between stanzas; Resume makes a new one that has
  // read the root's start tag, and takes the document on from there.
  void ReleaseExpat();
  bool Resume();
  // Expat's byte index and position, in all that was fed to this parser.
  XML_Index ExpatIndex() { return XML_GetCurrentByteIndex(mExpat) + mExpatBase; }
  XML_Size ExpatLine() { return XML_GetCurrentLineNumber(mExpat) + mLineShift; }
  XML_Size ExpatColumn();

  // Feeds the text to Expat; false when the parse stopped.
  bool Feed(std::u16string_view aText, bool aLastCall);
  bool FeedExpat(std::u16string_view aPart, bool aLast);
  // Where the library has no deferral, the parser holds text back itself:
  // Hold keeps the part, Release hands all that is held to Expat.
  bool Hold(std::u16string_view aPart, bool aLast);
  bool Release(bool aLast);
  void DeferLikeExpat(uint64_t aEventsBefore);
  void NoteFed(const char* aBytes, size_t aLength);
  // Has Expat report every token that the text fed so far completes.
  bool DeliverCompleted();
  // Expat's documented way to finish what deferral held back: one parse of
  // no new text with deferral off.
  bool Reparse();
  // The child of the root being read has grown past the limit.
  bool OverStanzaLimit();
  // Notes where the event at hand ends; at the top level that is also where
  // the next stanza's bytes start to count. False, and the parse stopped,
  // when the markup that ends there was longer than the limit.
  bool NoteEventEnd();
  // After a failure nothing more is read: Expat's buffer and the
  // conversion buffers go at once.
  void FreeMemory();
  // The conversion buffers, the held-back markup and the attribute lists,
  // which the next event makes again.
  void FreeScratch();
  // The line of the event at hand, counted from 1.
  uint32_t LineNumber();
  // Turns the stop Expat reported into the parser's lasting result.
  void TakeExpatError();
  void ReportError();
  void EndDocument();

  // A handler's failure, or a limit, ends the parse. Expat may still call a
  // handler before it returns, so every handler looks at mStatus first.
  void Stop(nsresult aStatus);
  void Check(nsresult aResult) {
    if (NS_FAILED(aResult)) Stop(aResult);
  }
  bool Stopped() const { return NS_FAILED(mStatus); }

  void OnStartElement(const XML_Char* aName, const XML_Char** aAtts);
  void OnEndElement(const XML_Char* aName);
  void OnCharacterData(const XML_Char* aData, int aLength);
  void OnStartCData();
  void OnEndCData();
  void OnComment(const XML_Char* aText);
  void OnProcessingInstruction(const XML_Char* aTarget, const XML_Char* aData);
  void OnXmlDeclaration(const XML_Char* aVersion, const XML_Char* aEncoding, int aStandalone);
  void OnStartDoctype(const XML_Char* aName, const XML_Char* aSystemId, const XML_Char* aPublicId);
  void OnStartNamespace(const XML_Char* aPrefix, const XML_Char* aUri);
  void KeepRootTag(const XML_Char* aName);

  static nsExpatParser* From(void* aUserData) { return static_cast<nsExpatParser*>(aUserData); }

  // Before mExpat, which it outlives.
  nsExpatArena mArena;
  XML_Parser mExpat = nullptr;
  nsCOMPtr<nsIContentSink> mSink;
  nsCOMPtr<nsIExpatSink> mExpatSink;
  nsresult mStatus = NS_OK;
  bool mStarted = false;  // WillBuildModel has been called
  bool mEnded = false;    // DidBuildModel has been called
  bool mInCData = false;
  int mDepth = 0;
  nsExpatInput mInput;
  // Null where the library has no reparse deferral; the parser then holds
  // back text itself (mHeld) while the unfinished token at its end has not
  // grown to mHoldUntil bytes after the last event.
  nsExpatSetDeferral mSetDeferral = nullptr;
  std::string mHeld;
  XML_Index mHoldUntil = 0;
  // Events reported so far, to tell a parse that finished nothing.
  uint64_t mEvents = 0;
  nsExpatMarkupScanner mScanner;
  // Byte positions in all that was fed, held text included: the end of the
  // last event that ended markup, the end of the last reparse with deferral
  // off, and the end of the last event at the top level.
  XML_Index mEventEnd = 0;
  XML_Index mSettledTo = 0;
  XML_Index mStanzaStart = 0;
  size_t mMaxStanzaBytes = kDefaultMaxStanzaBytes;
  // Expat counts lines by reading every byte again, from where it counted
  // last up to the event. Streams are mostly one long line, so the count is
  // kept here and Expat is asked only when a line break was fed after the
  // point it counted to. Positions are byte indexes in all that was fed.
  uint32_t mLine = 1;
  XML_Index mLineCountedTo = 0;
  XML_Index mLineBreaksBefore = 0;  // every line break fed lies before this
  XML_Index mFed = 0;

  // The names of the open elements, each zero-terminated, and where each
  // starts: an end tag is reported with the name its start tag converted.
  nsExpatText mOpenNames;
  std::vector<size_t> mOpenNameStarts;
  // Conversion buffers, kept across events so that their memory is reused.
  nsExpatText mName;
  nsExpatText mText;
  nsExpatText mCData;
  nsExpatText mAttText;
  std::vector<size_t> mAttOffsets;
  std::vector<const char16_t*> mAtts;

  // The root's start tag as a new Expat parser reads it: its name and its
  // namespace declarations, in UTF-8; empty until the root has started, or
  // when it would be too long.
  std::string mRootTag;
  bool mResuming = false;  // a new Expat parser is reading mRootTag
  // A document type may declare entities that a new Expat parser would not
  // know: such a document keeps its parser.
  bool mHadDoctype = false;
  bool mInParse = false;
  // The idle timer, while it is armed, and whether text came since it was.
  nsCOMPtr<nsITimer> mIdleTimer;
  bool mReadLately = false;
  uint32_t mIdleMs = kDefaultIdleMs;
  IdleCallback mIdleCallback{*this};
  // What turns a resumed Expat parser's positions into the document's:
  // bytes, lines, and columns on its first line.
  XML_Index mExpatBase = 0;
  XML_Size mLineShift = 0;
  int64_t mColumnShift = 0;
};

NS_IMPL_ADDREF_RELEASE(nsExpatParser)

nsresult nsExpatParser::QueryInterface(const nsIID& aIID, void** aResult) {
  if (aResult && aIID.Equals(kExpatParserIID)) {
    AddRef();
    *aResult = this;
    return NS_OK;
  }
  return NS_TableQueryInterface<nsIParser>(this, aIID, aResult);
}

nsresult nsExpatParser::Init() {
  if (!CreateExpat()) return mStatus;
  // Deferral stays on where the library has it; DeliverCompleted makes up
  // for what it holds back.
  mSetDeferral = NS_ExpatUseDeferral(mExpat);
  mMaxStanzaBytes = MaxStanzaBytes();
  mIdleMs = IdleMs();
  // The root's namespace declarations are kept for a resumed parser; the
  // handler goes once the root has started.
  XML_SetStartNamespaceDeclHandler(
      mExpat, [](void* aUserData, const XML_Char* aPrefix, const XML_Char* aUri) {
        From(aUserData)->OnStartNamespace(aPrefix, aUri);
      });
  return NS_OK;
}

bool nsExpatParser::CreateExpat() {
  mExpat = mArena.CreateParser(kInputEncoding, kExpatSeparator);
  if (!mExpat) {
    mStatus = NS_ERROR_OUT_OF_MEMORY;
    return false;
  }
  XML_SetUserData(mExpat, this);
  XML_SetReturnNSTriplet(mExpat, 1);
  XML_SetElementHandler(
      mExpat,
      [](void* aUserData, const XML_Char* aName, const XML_Char** aAtts) {
        From(aUserData)->OnStartElement(aName, aAtts);
      },
      [](void* aUserData, const XML_Char* aName) { From(aUserData)->OnEndElement(aName); });
  XML_SetCharacterDataHandler(mExpat, [](void* aUserData, const XML_Char* aData, int aLength) {
    From(aUserData)->OnCharacterData(aData, aLength);
  });
  XML_SetCdataSectionHandler(
      mExpat, [](void* aUserData) { From(aUserData)->OnStartCData(); },
      [](void* aUserData) { From(aUserData)->OnEndCData(); });
  XML_SetCommentHandler(
      mExpat, [](void* aUserData, const XML_Char* aText) { From(aUserData)->OnComment(aText); });
  XML_SetProcessingInstructionHandler(
      mExpat, [](void* aUserData, const XML_Char* aTarget, const XML_Char* aData) {
        From(aUserData)->OnProcessingInstruction(aTarget, aData);
      });
  XML_SetXmlDeclHandler(mExpat, [](void* aUserData, const XML_Char* aVersion,
                                   const XML_Char* aEncoding, int aStandalone) {
    From(aUserData)->OnXmlDeclaration(aVersion, aEncoding, aStandalone);
  });
  XML_SetStartDoctypeDeclHandler(
      mExpat, [](void* aUserData, const XML_Char* aName, const XML_Char* aSystemId,
                 const XML_Char* aPublicId,
                 int) { From(aUserData)->OnStartDoctype(aName, aSystemId, aPublicId); });
  return true;
}

nsExpatParser::~nsExpatParser() {
  if (mIdleTimer) mIdleTimer->Cancel();
  if (mStarted && !mEnded) mSink->DidBuildModel();
  if (mExpat) mArena.FreeParser(mExpat);
}

nsresult nsExpatParser::SetContentSink(nsIContentSink* aSink) {
  if (!aSink) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIExpatSink> expatSink = do_QueryInterface<nsIExpatSink>(aSink);
  if (!expatSink) return NS_ERROR_NO_INTERFACE;
  mSink = aSink;
  mExpatSink = expatSink;
  return mSink->SetParser(this);
}

nsresult nsExpatParser::Parse(const nsAString& aBuffer, void*, const nsACString&, PRBool aLastCall,
                              int32_t) {
  if (Stopped()) return mStatus;
  if (mEnded) return NS_ERROR_UNEXPECTED;
  if (aBuffer.empty() && !aLastCall) return NS_OK;
  if (!mSink) return NS_ERROR_NOT_INITIALIZED;

  // A handler may replace this parser (a stream restart) and drop every
  // other reference to it, or give it another sink, while Expat is still
  // running on this stack.
  nsCOMPtr<nsIParser> self(this);
  nsCOMPtr<nsIContentSink> sink(mSink);
  nsCOMPtr<nsIExpatSink> expatSink(mExpatSink);

  // The document starts with the first text, not at creation: a stream
  // restart creates the next parser while the builder is still in the
  // middle of the old document.
  if (!mStarted) {
    mStarted = true;
    Check(mSink->WillBuildModel());
  }
  // A stream cannot wait for more text: every event that this piece
  // completes reaches the sink before Parse returns, or a stanza would sit
  // unseen on a quiet connection and a stream restart would find the old
  // parser still holding the new stream's first bytes.
  mReadLately = true;
  const bool wasInParse = std::exchange(mInParse, true);
  nsExpatArena::Scope arena(mArena);
  const bool parsed = !Stopped() && (mExpat || Resume()) && Feed(aBuffer, aLastCall) &&
                      (aLastCall || DeliverCompleted());
  mInParse = wasInParse;
  if (parsed) {
    if (aLastCall) {
      EndDocument();
    } else {
      NoteParseDone();
    }
    return NS_OK;
  }
  FreeMemory();
  EndDocument();
  return mStatus;
}

void nsExpatParser::NoteParseDone() {
  if (!BetweenStanzas()) return;
  if (mIdleMs == 0) return ReleaseExpat();
  if (!mIdleTimer) ArmIdleTimer();
}

bool nsExpatParser::BetweenStanzas() {
  // At the top level, outside a CDATA section, with every byte fed read by
  // Expat: all that Expat's parser holds then is the root's start tag.
  return mExpat && !Stopped() && !mEnded && mDepth == 1 && !mInCData && !mRootTag.empty() &&
         mHeld.empty() && ExpatIndex() == mFed;
}

void nsExpatParser::ArmIdleTimer() {
  // The platform's own timer, not whatever the contract stands for: the
  // parser's housekeeping is no part of what a host or a test times.
  if (NS_FAILED(NS_NewTimer(nullptr, NS_GET_IID(nsITimer), getter_AddRefs(mIdleTimer)))) {
    // Without a timer the parser keeps its state, as it always could.
    mIdleTimer = nullptr;
    return;
  }
  mReadLately = false;
  if (NS_FAILED(mIdleTimer->InitWithCallback(&mIdleCallback, mIdleMs, nsITimer::TYPE_ONE_SHOT))) {
    mIdleTimer = nullptr;
  }
}

void nsExpatParser::OnIdleTimer() {
  // A handler that runs the loop may bring the timer inside Parse; a parse
  // that stopped in the middle of a stanza arms it again when it is done.
  if (mInParse || !BetweenStanzas()) {
    mIdleTimer = nullptr;
    return;
  }
  if (mReadLately) {
    mReadLately = false;
    mIdleTimer->InitWithCallback(&mIdleCallback, mIdleMs, nsITimer::TYPE_ONE_SHOT);
    return;
  }
  ReleaseExpat();
}

void nsExpatParser::ReleaseExpat() {
  if (mIdleTimer) mIdleTimer->Cancel();
  mIdleTimer = nullptr;
  // The next parser's positions go on from where the text stopped; until
  // Resume knows the length of the root's tag, the column shift is the
  // column there.
  mLineShift = ExpatLine() - 1;
  mColumnShift = static_cast<int64_t>(ExpatColumn());
  mArena.FreeParser(mExpat);
  mExpat = nullptr;
  mOpenNames.Compact();
  mOpenNameStarts.shrink_to_fit();
  FreeScratch();
}

bool nsExpatParser::Resume() {
  if (!CreateExpat()) return false;
  // The first parser's choice of deferral, whatever tests have set since.
  const nsExpatSetDeferral found = NS_ExpatUseDeferral(mExpat);
  if (mSetDeferral) {
    mSetDeferral(mExpat, XML_TRUE);
  } else if (found) {
    found(mExpat, XML_FALSE);
  }
  mResuming = true;
  const bool read = XML_Parse(mExpat, mRootTag.data(), static_cast<int>(mRootTag.size()),
                              XML_FALSE) != XML_STATUS_ERROR;
  mResuming = false;
  mExpatBase = mFed - XML_GetCurrentByteIndex(mExpat);
  mColumnShift -= static_cast<int64_t>(XML_GetCurrentColumnNumber(mExpat));
  if (!read) TakeExpatError();
  return read;
}

XML_Size nsExpatParser::ExpatColumn() {
  const XML_Size column = XML_GetCurrentColumnNumber(mExpat);
  if (XML_GetCurrentLineNumber(mExpat) != 1) return column;
  return static_cast<XML_Size>(static_cast<int64_t>(column) + mColumnShift);
}

bool nsExpatParser::Feed(std::u16string_view aText, bool aLastCall) {
  do {
    const std::u16string_view part = aText.substr(0, kMaxUnitsPerPart);
    aText.remove_prefix(part.size());
    const bool last = aLastCall && aText.empty();
    if (!(mHeld.empty() && mHoldUntil == 0 ? FeedExpat(part, last) : Hold(part, last))) {
      return false;
    }
    if (!last && OverStanzaLimit()) return false;
  } while (!aText.empty());
  return true;
}

bool nsExpatParser::FeedExpat(std::u16string_view aPart, bool aLast) {
  // The text is encoded straight into Expat's own buffer, which saves
  // Expat copying it there.
  auto* begin = static_cast<char*>(
      XML_GetBuffer(mExpat, static_cast<int>(nsExpatInput::MaxBytes(aPart.size()))));
  if (!begin) {
    TakeExpatError();
    return false;
  }
  char* end = mInput.Encode(aPart, begin);
  if (aLast) end = mInput.Finish(end);
  const size_t length = static_cast<size_t>(end - begin);
  const XML_Index partStart = mFed;
  NoteFed(begin, length);
  const uint64_t eventsBefore = mEvents;
  if (XML_ParseBuffer(mExpat, static_cast<int>(length), aLast) == XML_STATUS_ERROR) {
    TakeExpatError();
    return false;
  }
  // Expat reads its buffer and leaves it as it is: the part's bytes after
  // the last markup it reported are still there to be looked at.
  mScanner.SkipTo(mEventEnd);
  mScanner.Scan(begin + (mScanner.ScannedTo() - partStart), mFed);
  if (!mSetDeferral) DeferLikeExpat(eventsBefore);
  return true;
}

bool nsExpatParser::Hold(std::u16string_view aPart, bool aLast) {
  const size_t at = mHeld.size();
  mHeld.resize(at + nsExpatInput::MaxBytes(aPart.size()));
  char* end = mInput.Encode(aPart, mHeld.data() + at);
  if (aLast) end = mInput.Finish(end);
  mHeld.resize(static_cast<size_t>(end - mHeld.data()));
  NoteFed(mHeld.data() + at, mHeld.size() - at);
  mScanner.Scan(mHeld.data() + at, mFed);
  if (aLast || mScanner.LastEnd() > mEventEnd || mFed - mEventEnd >= mHoldUntil) {
    return Release(aLast);
  }
  return true;
}

bool nsExpatParser::Release(bool aLast) {
  const uint64_t eventsBefore = mEvents;
  const bool parsed =
      XML_Parse(mExpat, mHeld.data(), static_cast<int>(mHeld.size()), aLast) != XML_STATUS_ERROR;
  mHeld.clear();
  if (mHeld.capacity() > kKeptUnits) mHeld = {};
  if (!parsed) {
    TakeExpatError();
    return false;
  }
  DeferLikeExpat(eventsBefore);
  return true;
}

void nsExpatParser::DeferLikeExpat(uint64_t aEventsBefore) {
  // A parse that reported nothing stopped in a token it could not finish:
  // like Expat's own deferral, wait until the text after the last event has
  // doubled, or markup has ended, before it reads that token again.
  mHoldUntil = mEvents == aEventsBefore ? 2 * (mFed - mEventEnd) : 0;
}

void nsExpatParser::NoteFed(const char* aBytes, size_t aLength) {
  mFed += static_cast<XML_Index>(aLength);
  // Expat breaks lines at CR, LF and CR LF.
  if (std::memchr(aBytes, '\n', aLength) || std::memchr(aBytes, '\r', aLength)) {
    mLineBreaksBefore = mFed;
  }
}

bool nsExpatParser::DeliverCompleted() {
  if (!mSetDeferral) return mHeld.empty() || mScanner.LastEnd() <= mEventEnd || Release(false);
  if (mScanner.LastEnd() <= std::max(mEventEnd, mSettledTo)) return true;
  return Reparse();
}

bool nsExpatParser::Reparse() {
  mSetDeferral(mExpat, XML_FALSE);
  const bool parsed = XML_Parse(mExpat, "", 0, XML_FALSE) != XML_STATUS_ERROR;
  mSetDeferral(mExpat, XML_TRUE);
  mSettledTo = mFed;
  if (!parsed) TakeExpatError();
  return parsed;
}

bool nsExpatParser::OverStanzaLimit() {
  if (static_cast<size_t>(mFed - mStanzaStart) <= mMaxStanzaBytes) return false;
  // What deferral held back may have ended the stanza.
  if (mSetDeferral ? mSettledTo < mFed && !Reparse() : !mHeld.empty() && !Release(false)) {
    return true;
  }
  if (static_cast<size_t>(mFed - mStanzaStart) <= mMaxStanzaBytes) return false;
  mStatus = NS_ERROR_XML_LIMIT_EXCEEDED;
  return true;
}

bool nsExpatParser::NoteEventEnd() {
  ++mEvents;
  mEventEnd = ExpatIndex() + XML_GetCurrentByteCount(mExpat);
  if (mDepth > 1) return true;
  if (static_cast<size_t>(mEventEnd - mStanzaStart) > mMaxStanzaBytes) {
    Stop(NS_ERROR_XML_LIMIT_EXCEEDED);
    return false;
  }
  mStanzaStart = mEventEnd;
  return true;
}

void nsExpatParser::FreeScratch() {
  mName.Free();
  mText.Free();
  mCData.Free();
  mAttText.Free();
  mAttOffsets = {};
  mAtts = {};
  mHeld = {};
}

void nsExpatParser::FreeMemory() {
  if (mIdleTimer) mIdleTimer->Cancel();
  mIdleTimer = nullptr;
  if (mExpat) mArena.FreeParser(mExpat);
  mExpat = nullptr;
  mRootTag = {};
  mOpenNames.Free();
  mOpenNameStarts = {};
  FreeScratch();
}

uint32_t nsExpatParser::LineNumber() {
  if (mLineBreaksBefore > mLineCountedTo) {
    mLine = static_cast<uint32_t>(ExpatLine());
    mLineCountedTo = ExpatIndex();
  }
  return mLine;
}

void nsExpatParser::TakeExpatError() {
  // XML_ERROR_ABORTED is our own Stop; mStatus already says why.
  if (Stopped()) return;
  switch (XML_GetErrorCode(mExpat)) {
    case XML_ERROR_NO_MEMORY:
      mStatus = NS_ERROR_OUT_OF_MEMORY;
      break;
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
      mStatus = NS_ERROR_XML_LIMIT_EXCEEDED;
      break;
    default:
      mStatus = NS_ERROR_XML_NOT_WELL_FORMED;
      ReportError();
      break;
  }
}

void nsExpatParser::ReportError() {
  const std::u16string text = NS_ConvertUTF8toUTF16(XML_ErrorString(XML_GetErrorCode(mExpat)));
  nsCOMPtr<nsIScriptError> error = new nsExpatParseError(static_cast<uint32_t>(ExpatLine()),
                                                         static_cast<uint32_t>(ExpatColumn()) + 1);
  // The failure goes back to the feeding call whatever the sink answers;
  // there is nobody further to tell.
  PRBool reportFurther = PR_TRUE;
  mExpatSink->ReportError(text.c_str(), u"", error, &reportFurther);
}

void nsExpatParser::EndDocument() {
  mEnded = true;
  mSink->DidBuildModel();
}

void nsExpatParser::Stop(nsresult aStatus) {
  mStatus = aStatus;
  XML_StopParser(mExpat, XML_FALSE);
}

void nsExpatParser::OnStartElement(const XML_Char* aName, const XML_Char** aAtts) {
  // A resumed parser reads the root's start tag again; the sink has seen it.
  if (Stopped() || mResuming) return;
  if (++mDepth > kMaxDepth) return Stop(NS_ERROR_XML_LIMIT_EXCEEDED);
  if (mDepth == 1) KeepRootTag(aName);
  size_t count = 0;
  while (aAtts[count]) count += 2;
  if (count / 2 > kMaxAttributes) return Stop(NS_ERROR_XML_LIMIT_EXCEEDED);

  // All names and values go into one buffer; the pointers are taken once it
  // has stopped growing.
  mAttText.Clear();
  mAttOffsets.clear();
  for (size_t i = 0; i < count; ++i) {
    mAttOffsets.push_back(mAttText.Length());
    mAttText.AppendTerminated(aAtts[i], i % 2 == 0);
  }
  mAtts.clear();
  for (const size_t offset : mAttOffsets) mAtts.push_back(mAttText.Data() + offset);
  mAtts.push_back(nullptr);

  if (!NoteEventEnd()) return;
  // The name is kept while the element is open: its end tag has the same.
  const size_t nameAt = mOpenNames.Length();
  mOpenNames.AppendTerminated(aName, true);
  mOpenNameStarts.push_back(nameAt);
  Check(mExpatSink->HandleStartElement(mOpenNames.Data() + nameAt, mAtts.data(),
                                       static_cast<uint32_t>(count), -1, LineNumber()));
  mAttText.Trim();
}

void nsExpatParser::OnEndElement(const XML_Char*) {
  if (Stopped()) return;
  --mDepth;
  if (!NoteEventEnd()) return;
  const size_t nameAt = mOpenNameStarts.back();
  mOpenNameStarts.pop_back();
  Check(mExpatSink->HandleEndElement(mOpenNames.Data() + nameAt));
  mOpenNames.Truncate(nameAt);
}

void nsExpatParser::OnCharacterData(const XML_Char* aData, int aLength) {
  if (Stopped()) return;
  ++mEvents;
  if (mInCData) {
    mCData.Append(aData, static_cast<size_t>(aLength), false);
    return;
  }
  // Text between stanzas counts towards none of them.
  if (mDepth <= 1) mStanzaStart = ExpatIndex() + XML_GetCurrentByteCount(mExpat);
  mText.Clear();
  mText.Append(aData, static_cast<size_t>(aLength), false);
  Check(mExpatSink->HandleCharacterData(mText.Data(), static_cast<uint32_t>(mText.Length())));
  mText.Trim();
}

void nsExpatParser::OnStartCData() {
  if (Stopped()) return;
  ++mEvents;
  mInCData = true;
  mCData.Clear();
}

void nsExpatParser::OnEndCData() {
  if (Stopped()) return;
  mInCData = false;
  if (!NoteEventEnd()) return;
  Check(mExpatSink->HandleCDataSection(mCData.Data(), static_cast<uint32_t>(mCData.Length())));
  mCData.Trim();
}

void nsExpatParser::OnComment(const XML_Char* aText) {
  if (Stopped()) return;
  if (!NoteEventEnd()) return;
  Check(mExpatSink->HandleComment(mText.Set(aText)));
  mText.Trim();
}

void nsExpatParser::OnProcessingInstruction(const XML_Char* aTarget, const XML_Char* aData) {
  if (Stopped()) return;
  if (!NoteEventEnd()) return;
  Check(mExpatSink->HandleProcessingInstruction(mName.Set(aTarget), mText.Set(aData)));
  mName.Trim();
  mText.Trim();
}

void nsExpatParser::OnXmlDeclaration(const XML_Char* aVersion, const XML_Char* aEncoding,
                                     int aStandalone) {
  if (Stopped()) return;
  if (!NoteEventEnd()) return;
  Check(mExpatSink->HandleXMLDeclaration(aVersion ? mName.Set(aVersion) : nullptr,
                                         aEncoding ? mText.Set(aEncoding) : nullptr, aStandalone));
}

void nsExpatParser::OnStartDoctype(const XML_Char* aName, const XML_Char* aSystemId,
                                   const XML_Char* aPublicId) {
  if (Stopped()) return;
  if (!NoteEventEnd()) return;
  mHadDoctype = true;
  // The internal subset is not passed on, and no external subset is read.
  const std::u16string name = NS_ConvertUTF8toUTF16(aName);
  const std::u16string systemId = aSystemId ? NS_ConvertUTF8toUTF16(aSystemId) : u"";
  const std::u16string publicId = aPublicId ? NS_ConvertUTF8toUTF16(aPublicId) : u"";
  Check(mExpatSink->HandleDoctypeDecl(u"", name, systemId, publicId, nullptr));
}

void nsExpatParser::OnStartNamespace(const XML_Char* aPrefix, const XML_Char* aUri) {
  // Only declarations before the root's start come here; a root with too
  // many of them keeps its Expat parser.
  if (Stopped() || mRootTag.size() > kMaxRootTagBytes) return;
  mRootTag += " xmlns";
  if (aPrefix) {
    mRootTag += ':';
    mRootTag += aPrefix;
  }
  mRootTag += "='";
  AppendAttributeValue(mRootTag, aUri ? aUri : "");
  mRootTag += '\'';
}

void nsExpatParser::KeepRootTag(const XML_Char* aName) {
  XML_SetStartNamespaceDeclHandler(mExpat, nullptr);
  // Expat's name is the namespace URI, the local name and the prefix; the
  // tag has the prefix and the local name, as the document wrote them.
  const std::string_view name(aName);
  std::string tag = "<";
  const size_t local = name.find(kExpatSeparator);
  if (local == std::string_view::npos) {
    tag += name;
  } else {
    const size_t prefix = name.find(kExpatSeparator, local + 1);
    if (prefix != std::string_view::npos) {
      tag += name.substr(prefix + 1);
      tag += ':';
      tag += name.substr(local + 1, prefix - local - 1);
    } else {
      tag += name.substr(local + 1);
    }
  }
  tag += mRootTag;
  tag += '>';
  mRootTag = tag.size() <= kMaxRootTagBytes && !mHadDoctype ? std::move(tag) : std::string();
}

}  // namespace

bool NS_ExpatParserIsIdle(nsIParser* aParser) {
  void* found = nullptr;
  if (!aParser || NS_FAILED(aParser->QueryInterface(kExpatParserIID, &found))) return false;
  auto* parser = static_cast<nsExpatParser*>(found);
  const bool idle = parser->Idle();
  parser->Release();
  return idle;
}

nsresult NS_NewExpatParser(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsExpatParser> parser = new nsExpatParser;
  const nsresult rv = parser->Init();
  if (NS_FAILED(rv)) return rv;
  return parser->QueryInterface(aIID, aResult);
}
