#include "xml/imXmppStreamSink.h"

#include <algorithm>
#include <array>

#include "imIXmppSocket.h"
#include "nsComponentManager.h"

namespace {
// The parser joins namespace URI, local name and prefix with this unit.
constexpr char16_t kNameSeparator = 0xFFFF;

// A run of text longer than this goes into its text node in blocks of this
// size as it comes, so that a long body is held once, not also in mText.
constexpr size_t kTextBlockUnits = 32768;

// Splits a name as the parser delivers it into namespace URI and qualified
// name ("prefix:local" or "local"). Every name of every tag comes through
// here, so the text is read once, each part with a loop that looks for
// nothing but the end of that part.
const char16_t* PartEnd(const char16_t* aPart) {
  while (*aPart && *aPart != kNameSeparator) ++aPart;
  return aPart;
}

void SplitName(const char16_t* aName, nsString& aNamespaceURI, nsString& aQualifiedName) {
  const char16_t* const first = PartEnd(aName);
  if (!*first) {
    aNamespaceURI.clear();
    aQualifiedName.assign(aName, first);
    return;
  }
  const char16_t* second = PartEnd(first + 1);
  // A third separator would be part of the prefix's text.
  const char16_t* end = second;
  while (*end) ++end;
  if (second == end) second = nullptr;
  aNamespaceURI.assign(aName, first);
  if (!second) {
    aQualifiedName.assign(first + 1, end);
    return;
  }
  aQualifiedName.assign(second + 1, end);
  aQualifiedName += u':';
  aQualifiedName.append(first + 1, second);
}

// The split names of the last tags, for each thread: a stream names the
// same elements at the same depths and the same attributes in the same
// places in every stanza, so a name that matches its place's last one
// takes that one's parts without being split and copied again. The place
// only decides where to look; the whole name is compared.
struct SplitNameEntry {
  nsString name;  // as the parser delivered it
  nsString namespaceURI;
  nsString qualifiedName;
};

constexpr size_t kElementPlaces = 8;    // element names, by depth
constexpr size_t kAttributePlaces = 8;  // attribute names, by position
thread_local std::array<SplitNameEntry, kElementPlaces + kAttributePlaces> tSplitNames;

// A long name's room is not kept for the names after it.
constexpr size_t kKeptNameUnits = 256;

const SplitNameEntry& SplitNameAt(const char16_t* aName, size_t aPlace) {
  SplitNameEntry& entry = tSplitNames[aPlace];
  // The known name has no zero unit: a unit of `aName` is read only after
  // all before it matched, so never past its end.
  const size_t length = entry.name.size();
  const char16_t* known = entry.name.data();
  size_t at = 0;
  while (at < length && aName[at] == known[at]) ++at;
  if (at == length && !aName[at]) return entry;
  const char16_t* name = aName + at;
  while (*name) ++name;
  if (entry.name.capacity() > kKeptNameUnits) entry = SplitNameEntry();
  entry.name.assign(aName, name);
  SplitName(aName, entry.namespaceURI, entry.qualifiedName);
  return entry;
}

const SplitNameEntry& SplitElementName(const char16_t* aName, size_t aDepth) {
  return SplitNameAt(aName, std::min(aDepth, kElementPlaces - 1));
}

const SplitNameEntry& SplitAttributeName(const char16_t* aName, size_t aPosition) {
  return SplitNameAt(aName, kElementPlaces + std::min(aPosition, kAttributePlaces - 1));
}
}  // namespace

// Embedded in the socket, which holds one reference for its whole life: the
// count never reaches zero through the parsers' references.
uint32_t imXmppStreamSink::AddRef() { return ++mRefCnt; }
uint32_t imXmppStreamSink::Release() { return --mRefCnt; }

nsresult imXmppStreamSink::QueryInterface(const nsIID& aIID, void** aResult) {
  return NS_TableQueryInterface<nsIContentSink, nsIExpatSink>(this, aIID, aResult);
}

nsresult imXmppStreamSink::Setup(imXmppElementHandler* aHandler) {
  if (!aHandler) return NS_ERROR_NULL_POINTER;
  if (mHandler) return NS_ERROR_ALREADY_INITIALIZED;
  nsresult rv = NS_OK;
  nsCOMPtr<nsIDOMDOMImplementation> implementation =
      do_CreateInstance<nsIDOMDOMImplementation>(NS_DOM_IMPLEMENTATION_CID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = implementation->CreateDocument(nsString(), nsString(), nullptr, getter_AddRefs(mDocument));
  if (NS_FAILED(rv)) return rv;
  mCurrent = mDocument;
  mHandler = aHandler;
  return NS_OK;
}

void imXmppStreamSink::Teardown() {
  mText.clear();
  mLongText = nullptr;
  mRoot = nullptr;
  mCurrent = nullptr;
  mDocument = nullptr;
}

nsresult imXmppStreamSink::WillParse() { return NS_OK; }

nsresult imXmppStreamSink::WillBuildModel() {
  nsCOMPtr<nsIDOMNode> child;
  while (NS_SUCCEEDED(mDocument->GetFirstChild(getter_AddRefs(child))) && child) {
    mDocument->RemoveChild(child, nullptr);
  }
  mRoot = nullptr;
  mCurrent = mDocument;
  mDepth = 0;
  mText.clear();
  mLongText = nullptr;
  mStanzaRefused = false;
  return NS_OK;
}

// The parser has stopped (a failure, a stanza over the size limit) or is
// gone: what it left unfinished can never be completed, and its memory is
// better given back now than at the next stream.
nsresult imXmppStreamSink::DidBuildModel() {
  if (!mStanzaRefused) DropUnfinishedStanza();
  return NS_OK;
}

void imXmppStreamSink::DropUnfinishedStanza() {
  mText = nsString();
  mLongText = nullptr;
  if (!mRoot || mCurrent == static_cast<nsIDOMNode*>(mRoot.get())) return;
  nsCOMPtr<nsIDOMNode> stanza = mCurrent;
  nsCOMPtr<nsIDOMNode> parent;
  while (NS_SUCCEEDED(stanza->GetParentNode(getter_AddRefs(parent))) && parent &&
         parent != static_cast<nsIDOMNode*>(mRoot.get())) {
    stanza = parent;
  }
  mRoot->RemoveChild(stanza, nullptr);
  mCurrent = mRoot;
  mDepth = 1;
}
nsresult imXmppStreamSink::WillInterrupt() { return NS_OK; }
nsresult imXmppStreamSink::WillResume() { return NS_OK; }
nsresult imXmppStreamSink::SetParser(nsIParser*) { return NS_OK; }
void imXmppStreamSink::FlushPendingNotifications(int32_t) {}
nsresult imXmppStreamSink::SetDocumentCharset(const nsACString&) { return NS_OK; }
nsISupports* imXmppStreamSink::GetTarget() { return nullptr; }

void imXmppStreamSink::FlushText() {
  if (mLongText) {
    if (!mText.empty()) mLongText->AppendData(mText);
    mLongText = nullptr;
    // The block's room is not kept for the short texts that follow.
    mText = nsString();
    return;
  }
  if (mText.empty()) return;
  nsCOMPtr<nsIDOMText> text;
  if (NS_FAILED(mDocument->CreateTextNode(mText, getter_AddRefs(text)))) return;
  mCurrent->AppendChild(text, nullptr);
  mText.clear();
}

nsresult imXmppStreamSink::HandleStartElement(const char16_t* aName, const char16_t** aAtts,
                                              uint32_t, int32_t, uint32_t) {
  FlushText();
  const SplitNameEntry& name = SplitElementName(aName, mDepth);
  nsCOMPtr<nsIDOMElement> element;
  nsresult rv =
      mDocument->CreateElementNS(name.namespaceURI, name.qualifiedName, getter_AddRefs(element));
  if (NS_FAILED(rv)) return rv;
  size_t position = 0;
  for (const char16_t** attribute = aAtts; attribute && *attribute; attribute += 2) {
    const SplitNameEntry& attributeName = SplitAttributeName(attribute[0], position++);
    mValue.assign(attribute[1]);
    element->SetAttributeNS(attributeName.namespaceURI, attributeName.qualifiedName, mValue);
  }
  rv = mCurrent->AppendChild(element, nullptr);
  if (NS_FAILED(rv)) return rv;
  mCurrent = element;
  ++mDepth;
  if (!mRoot) {
    mRoot = element;
    return mHandler->DispatchElement(element, ELEMENT_KIND_STREAM_START);
  }
  return NS_OK;
}

nsresult imXmppStreamSink::HandleEndElement(const char16_t*) {
  FlushText();
  if (mDepth) --mDepth;
  if (mRoot && mCurrent == static_cast<nsIDOMNode*>(mRoot.get())) {
    nsresult rv = mHandler->DispatchElement(mRoot, ELEMENT_KIND_STREAM_END);
    if (NS_FAILED(rv)) return rv;
    mDocument->RemoveChild(mRoot, nullptr);
    mRoot = nullptr;
    mCurrent = mDocument;
    return NS_OK;
  }
  nsCOMPtr<nsIDOMNode> parent;
  mCurrent->GetParentNode(getter_AddRefs(parent));
  if (parent && parent == static_cast<nsIDOMNode*>(mRoot.get())) {
    nsCOMPtr<nsIDOMElement> stanza = do_QueryInterface<nsIDOMElement>(mCurrent);
    nsresult rv = mHandler->DispatchElement(stanza, ELEMENT_KIND_TOP_LEVEL);
    if (NS_FAILED(rv)) {
      mStanzaRefused = true;
      return rv;
    }
    mRoot->RemoveChild(stanza, nullptr);
  }
  mCurrent = parent;
  return NS_OK;
}

nsresult imXmppStreamSink::HandleCharacterData(const char16_t* aData, uint32_t aLength) {
  // Text before the root has nowhere to go, and text directly under it
  // (whitespace between stanzas, which servers send to keep the connection
  // up) belongs to no stanza: keeping either would grow without end.
  if (!mRoot || mCurrent == static_cast<nsIDOMNode*>(mRoot.get())) return NS_OK;
  mText.append(aData, aLength);
  if (mText.size() < kTextBlockUnits) return NS_OK;
  if (mLongText) {
    mLongText->AppendData(mText);
    mText.clear();
    return NS_OK;
  }
  nsCOMPtr<nsIDOMText> text;
  if (NS_FAILED(mDocument->CreateTextNode(mText, getter_AddRefs(text)))) return NS_OK;
  mCurrent->AppendChild(text, nullptr);
  mLongText = text;
  mText.clear();
  return NS_OK;
}

// The content of a CDATA section is dropped; comments, processing
// instructions and the XML declaration add nothing.
nsresult imXmppStreamSink::HandleCDataSection(const char16_t*, uint32_t) { return NS_OK; }
nsresult imXmppStreamSink::HandleComment(const char16_t*) { return NS_OK; }
nsresult imXmppStreamSink::HandleProcessingInstruction(const char16_t*, const char16_t*) {
  return NS_OK;
}
// XMPP forbids a document type in the stream (RFC 6120, 11.1): its entities
// would let the server make a few bytes into any amount of text. The parser
// reports the declaration before reading any of it, so refusing here stops
// the stream before an entity is declared, let alone expanded.
nsresult imXmppStreamSink::HandleDoctypeDecl(const nsAString&, const nsAString&, const nsAString&,
                                             const nsAString&, nsISupports*) {
  return NS_ERROR_XML_NOT_WELL_FORMED;
}
nsresult imXmppStreamSink::HandleXMLDeclaration(const char16_t*, const char16_t*, int32_t) {
  return NS_OK;
}

nsresult imXmppStreamSink::ReportError(const char16_t*, const char16_t*, nsIScriptError*,
                                       PRBool* aReportFurther) {
  // The parse fails anyway, and its caller reports that.
  if (aReportFurther) *aReportFurther = PR_FALSE;
  return NS_OK;
}
