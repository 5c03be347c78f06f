// The "text/xml" content serializer: start tags with their attributes and
// the namespace declarations they need, and escaped text. It never formats:
// no indentation and no line breaks are added.
//
// Namespace scope. The declarations in force for an element come, nearest
// first, from the element itself (its declaration attributes and its own
// namespace), from its DOM ancestors (walked at every call, as the serializer
// would have declared them), and last from the open stream scope: the
// declarations of the latest start tag written open (with another element
// deciding its ending), which stays in force for every later element until
// another open start tag replaces it. An open start tag is a new stream root,
// so it does not itself rely on the scope it replaces. All declaration lists
// reuse their entries from call to call, so memory stays bounded however
// many elements are written.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "nsIContentSerializer.h"
#include "nsPlatformComponents.h"

namespace {

constexpr std::u16string_view kXMLNSNamespace = u"http://www.w3.org/2000/xmlns/";
constexpr std::u16string_view kXMLPrefix = u"xml";
constexpr std::u16string_view kXMLNSName = u"xmlns";
constexpr std::u16string_view kXMLNSPrefixed = u"xmlns:";

// The replacement of every character that must not appear as itself: in
// text "&", "<", ">" and CR (which a parser would turn into LF); in
// attribute values also the quote, TAB and LF (which a parser would turn
// into spaces).
struct EscapeTable {
  std::array<const char16_t*, 64> text{};
  std::array<const char16_t*, 64> attribute{};
};

constexpr EscapeTable kEscapes = [] {
  EscapeTable table;
  table.text[u'&'] = u"&amp;";
  table.text[u'<'] = u"&lt;";
  table.text[u'>'] = u"&gt;";
  table.text[u'\r'] = u"&#xD;";
  table.attribute = table.text;
  table.attribute[u'"'] = u"&quot;";
  table.attribute[u'\t'] = u"&#x9;";
  table.attribute[u'\n'] = u"&#xA;";
  return table;
}();

void AppendEscaped(std::u16string_view aText, const std::array<const char16_t*, 64>& aEscapes,
                   nsAString& aOut) {
  size_t runStart = 0;
  for (size_t i = 0; i < aText.size(); ++i) {
    char16_t c = aText[i];
    if (c >= aEscapes.size() || !aEscapes[c]) continue;
    aOut.append(aText.substr(runStart, i - runStart));
    aOut.append(aEscapes[c]);
    runStart = i + 1;
  }
  aOut.append(aText.substr(runStart));
}

void AppendAttribute(std::u16string_view aName, std::u16string_view aValue, nsAString& aOut) {
  aOut += u' ';
  aOut.append(aName);
  aOut.append(u"=\"");
  AppendEscaped(aValue, kEscapes.attribute, aOut);
  aOut += u'"';
}

void AppendDeclaration(std::u16string_view aPrefix, std::u16string_view aNamespaceURI,
                       nsAString& aOut) {
  aOut += u' ';
  if (aPrefix.empty()) {
    aOut.append(kXMLNSName);
  } else {
    aOut.append(kXMLNSPrefixed);
    aOut.append(aPrefix);
  }
  aOut.append(u"=\"");
  AppendEscaped(aNamespaceURI, kEscapes.attribute, aOut);
  aOut += u'"';
}

// The prefix that a declaration attribute binds ("xmlns" binds the default
// namespace, the empty prefix); false for any other name.
bool DeclaredPrefix(std::u16string_view aName, std::u16string_view* aPrefix) {
  if (aName == kXMLNSName) {
    *aPrefix = {};
    return true;
  }
  if (aName.size() > kXMLNSPrefixed.size() && aName.starts_with(kXMLNSPrefixed)) {
    *aPrefix = aName.substr(kXMLNSPrefixed.size());
    return true;
  }
  return false;
}

struct Binding {
  std::u16string mPrefix;  // empty: the default namespace
  std::u16string mNamespaceURI;
};

// Declarations, searched in the order they were added. Clearing keeps the
// entries, so that their strings are reused by the next element.
class BindingList {
 public:
  void Clear() { mCount = 0; }
  size_t Size() const { return mCount; }
  const Binding& operator[](size_t aIndex) const { return mItems[aIndex]; }

  Binding& Add() {
    if (mCount == mItems.size()) mItems.emplace_back();
    return mItems[mCount++];
  }
  void Add(std::u16string_view aPrefix, std::u16string_view aNamespaceURI) {
    Binding& binding = Add();
    binding.mPrefix.assign(aPrefix);
    binding.mNamespaceURI.assign(aNamespaceURI);
  }
  const std::u16string* Find(std::u16string_view aPrefix) const {
    for (size_t i = 0; i < mCount; ++i) {
      if (mItems[i].mPrefix == aPrefix) return &mItems[i].mNamespaceURI;
    }
    return nullptr;
  }

 private:
  std::vector<Binding> mItems;
  size_t mCount = 0;
};

class nsXMLContentSerializer final : public nsIContentSerializer {
 public:
  NS_DECL_ISUPPORTS

  nsresult Init(uint32_t aFlags, uint32_t aWrapColumn, const char* aCharset,
                PRBool aIsCopying) override;
  nsresult AppendText(nsIDOMText* aText, int32_t aStartOffset, int32_t aEndOffset,
                      nsAString& aStr) override;
  nsresult AppendElementStart(nsIDOMElement* aElement, nsIDOMElement* aOriginalElement,
                              nsAString& aStr) override;

 private:
  ~nsXMLContentSerializer() override = default;

  nsresult WriteStartTag(nsIDOMElement* aElement, bool aHasChildren, bool aOpensStream,
                         nsAString& aStr);
  // Appends the declarations that `aElement` brings into scope for its
  // descendants: its own namespace first, then its declaration attributes.
  nsresult AddBindingsOf(nsIDOMElement* aElement, BindingList& aList);
  nsresult CollectAncestorBindings(nsIDOMElement* aElement);
  const std::u16string* Lookup(std::u16string_view aPrefix, bool aWithStreamScope) const;
  void ReplaceStreamScope();

  // Init's settings, kept as given: this serializer never formats or wraps,
  // and writes UTF-16 that the caller converts, so none changes the output.
  uint32_t mFlags = 0;
  uint32_t mWrapColumn = 0;
  std::string mCharset;
  bool mIsCopying = false;

  BindingList mStreamScope;

  // What one call works with, kept so that its buffers are reused: one set
  // for every serializer of the thread, since a connection that is not
  // writing needs none of it.
  struct Scratch {
    BindingList mDeclared;   // by the element being written
    BindingList mInherited;  // by its ancestors, nearest first
    std::u16string mPrefix;
    std::u16string mLocalName;
    std::u16string mNamespaceURI;
    std::u16string mAttrNamespaceURI;
    std::u16string mAttrName;
    std::u16string mAttrValue;
    std::u16string mText;
  };
  static thread_local Scratch sScratch;
};

thread_local nsXMLContentSerializer::Scratch nsXMLContentSerializer::sScratch;

NS_IMPL_ISUPPORTS(nsXMLContentSerializer, nsIContentSerializer)

nsresult nsXMLContentSerializer::Init(uint32_t aFlags, uint32_t aWrapColumn, const char* aCharset,
                                      PRBool aIsCopying) {
  mFlags = aFlags;
  mWrapColumn = aWrapColumn;
  mCharset = aCharset ? aCharset : "";
  mIsCopying = aIsCopying != PR_FALSE;
  mStreamScope.Clear();
  return NS_OK;
}

nsresult nsXMLContentSerializer::AppendText(nsIDOMText* aText, int32_t aStartOffset,
                                            int32_t aEndOffset, nsAString& aStr) {
  if (!aText) return NS_ERROR_NULL_POINTER;
  nsresult rv = aText->GetData(sScratch.mText);
  if (NS_FAILED(rv)) return rv;
  size_t length = sScratch.mText.size();
  size_t start = aStartOffset < 0 ? 0 : std::min<size_t>(aStartOffset, length);
  size_t end = aEndOffset < 0 ? length : std::min<size_t>(aEndOffset, length);
  if (start < end) {
    AppendEscaped(std::u16string_view(sScratch.mText).substr(start, end - start), kEscapes.text,
                  aStr);
  }
  return NS_OK;
}

nsresult nsXMLContentSerializer::AppendElementStart(nsIDOMElement* aElement,
                                                    nsIDOMElement* aOriginalElement,
                                                    nsAString& aStr) {
  if (!aElement || !aOriginalElement) return NS_ERROR_NULL_POINTER;
  PRBool hasChildren = PR_FALSE;
  nsresult rv = aOriginalElement->HasChildNodes(&hasChildren);
  if (NS_FAILED(rv)) return rv;
  // Only a tag that really stays open frames what follows it.
  bool opensStream = aOriginalElement != aElement && hasChildren;
  size_t written = aStr.size();
  rv = WriteStartTag(aElement, hasChildren, opensStream, aStr);
  if (NS_FAILED(rv)) {
    aStr.resize(written);
    return rv;
  }
  if (opensStream) ReplaceStreamScope();
  return NS_OK;
}

nsresult nsXMLContentSerializer::WriteStartTag(nsIDOMElement* aElement, bool aHasChildren,
                                               bool aOpensStream, nsAString& aStr) {
  nsresult rv = aElement->GetPrefix(sScratch.mPrefix);
  if (NS_SUCCEEDED(rv)) rv = aElement->GetLocalName(sScratch.mLocalName);
  if (NS_SUCCEEDED(rv)) rv = aElement->GetNamespaceURI(sScratch.mNamespaceURI);
  if (NS_SUCCEEDED(rv)) rv = CollectAncestorBindings(aElement);
  uint32_t count = 0;
  if (NS_SUCCEEDED(rv)) rv = aElement->GetAttributeCount(&count);
  if (NS_FAILED(rv)) return rv;

  aStr += u'<';
  if (!sScratch.mPrefix.empty()) {
    aStr.append(sScratch.mPrefix);
    aStr += u':';
  }
  aStr.append(sScratch.mLocalName);

  sScratch.mDeclared.Clear();
  bool prefixedAttributes = false;
  for (uint32_t i = 0; i < count; ++i) {
    rv = aElement->GetAttributeAt(i, sScratch.mAttrNamespaceURI, sScratch.mAttrName,
                                  sScratch.mAttrValue);
    if (NS_FAILED(rv)) return rv;
    std::u16string_view declared;
    if (sScratch.mAttrNamespaceURI == kXMLNSNamespace &&
        DeclaredPrefix(sScratch.mAttrName, &declared)) {
      // The element's own name must mean its own namespace; a declaration
      // that says otherwise for its prefix gives way to the one added below.
      if (declared == sScratch.mPrefix && sScratch.mAttrValue != sScratch.mNamespaceURI) continue;
      sScratch.mDeclared.Add(declared, sScratch.mAttrValue);
    } else if (!sScratch.mAttrNamespaceURI.empty() &&
               sScratch.mAttrName.find(u':') != std::u16string::npos) {
      prefixedAttributes = true;
    }
    AppendAttribute(sScratch.mAttrName, sScratch.mAttrValue, aStr);
  }

  if (sScratch.mPrefix != kXMLPrefix) {
    const std::u16string* inScope = Lookup(sScratch.mPrefix, !aOpensStream);
    // Unbound, the empty prefix means no namespace.
    bool declared = inScope ? *inScope == sScratch.mNamespaceURI
                            : sScratch.mPrefix.empty() && sScratch.mNamespaceURI.empty();
    // A prefix cannot be bound to no namespace at all.
    if (!declared && (sScratch.mPrefix.empty() || !sScratch.mNamespaceURI.empty())) {
      AppendDeclaration(sScratch.mPrefix, sScratch.mNamespaceURI, aStr);
    }
    sScratch.mDeclared.Add(sScratch.mPrefix, sScratch.mNamespaceURI);
  }

  // A namespaced attribute's prefix needs a declaration too; this pass is
  // rare, since stanzas seldom carry such attributes.
  for (uint32_t i = 0; prefixedAttributes && i < count; ++i) {
    rv = aElement->GetAttributeAt(i, sScratch.mAttrNamespaceURI, sScratch.mAttrName,
                                  sScratch.mAttrValue);
    if (NS_FAILED(rv)) return rv;
    if (sScratch.mAttrNamespaceURI.empty() || sScratch.mAttrNamespaceURI == kXMLNSNamespace)
      continue;
    size_t colon = sScratch.mAttrName.find(u':');
    if (colon == std::u16string::npos) continue;
    std::u16string_view prefix = std::u16string_view(sScratch.mAttrName).substr(0, colon);
    if (prefix == kXMLPrefix) continue;
    const std::u16string* inScope = Lookup(prefix, !aOpensStream);
    if (inScope && *inScope == sScratch.mAttrNamespaceURI) continue;
    // A prefix this element already binds otherwise cannot be bound again.
    if (sScratch.mDeclared.Find(prefix)) continue;
    AppendDeclaration(prefix, sScratch.mAttrNamespaceURI, aStr);
    sScratch.mDeclared.Add(prefix, sScratch.mAttrNamespaceURI);
  }

  aStr.append(aHasChildren ? u">" : u"/>");
  return NS_OK;
}

nsresult nsXMLContentSerializer::AddBindingsOf(nsIDOMElement* aElement, BindingList& aList) {
  size_t own = aList.Size();
  Binding& binding = aList.Add();
  nsresult rv = aElement->GetPrefix(binding.mPrefix);
  if (NS_SUCCEEDED(rv)) rv = aElement->GetNamespaceURI(binding.mNamespaceURI);
  uint32_t count = 0;
  if (NS_SUCCEEDED(rv)) rv = aElement->GetAttributeCount(&count);
  for (uint32_t i = 0; NS_SUCCEEDED(rv) && i < count; ++i) {
    rv = aElement->GetAttributeAt(i, sScratch.mAttrNamespaceURI, sScratch.mAttrName,
                                  sScratch.mAttrValue);
    std::u16string_view declared;
    if (NS_SUCCEEDED(rv) && sScratch.mAttrNamespaceURI == kXMLNSNamespace &&
        DeclaredPrefix(sScratch.mAttrName, &declared) && declared != aList[own].mPrefix) {
      aList.Add(declared, sScratch.mAttrValue);
    }
  }
  return rv;
}

nsresult nsXMLContentSerializer::CollectAncestorBindings(nsIDOMElement* aElement) {
  sScratch.mInherited.Clear();
  nsCOMPtr<nsIDOMNode> node;
  nsresult rv = aElement->GetParentNode(getter_AddRefs(node));
  while (NS_SUCCEEDED(rv) && node) {
    nsCOMPtr<nsIDOMElement> ancestor = do_QueryInterface<nsIDOMElement>(node);
    if (!ancestor) break;  // the document
    rv = AddBindingsOf(ancestor, sScratch.mInherited);
    if (NS_SUCCEEDED(rv)) rv = ancestor->GetParentNode(getter_AddRefs(node));
  }
  return rv;
}

const std::u16string* nsXMLContentSerializer::Lookup(std::u16string_view aPrefix,
                                                     bool aWithStreamScope) const {
  if (const std::u16string* found = sScratch.mDeclared.Find(aPrefix)) return found;
  if (const std::u16string* found = sScratch.mInherited.Find(aPrefix)) return found;
  return aWithStreamScope ? mStreamScope.Find(aPrefix) : nullptr;
}

void nsXMLContentSerializer::ReplaceStreamScope() {
  mStreamScope.Clear();
  for (const BindingList* list : {&sScratch.mDeclared, &sScratch.mInherited}) {
    for (size_t i = 0; i < list->Size(); ++i) {
      const Binding& binding = (*list)[i];
      if (!mStreamScope.Find(binding.mPrefix)) {
        mStreamScope.Add(binding.mPrefix, binding.mNamespaceURI);
      }
    }
  }
}

}  // namespace

nsresult NS_NewXMLContentSerializer(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsIContentSerializer> serializer = new nsXMLContentSerializer;
  return serializer->QueryInterface(aIID, aResult);
}
