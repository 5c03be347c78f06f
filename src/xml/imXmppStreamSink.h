// The element builder: the sink of the socket's XML parser. It keeps the
// incoming stream as a small DOM tree (document, stream root, the stanza
// being built) and hands the socket three kinds of events: the stream root
// right after its start tag, every complete direct child of the root, and
// the root again at its end tag, all to its element handler. A child of the
// root is detached once it has been handed on, so the tree never holds more
// than one stanza; text between stanzas (whitespace keep-alives) is not kept
// at all.
#pragma once

#include "nsIDOMDocument.h"
#include "nsIParser.h"
#include "xml/imXmppElementHandler.h"

class imXmppStreamSink final : public nsIContentSink, public nsIExpatSink {
 public:
  imXmppStreamSink() = default;

  NS_DECL_ISUPPORTS

  // Creates the document; NS_ERROR_NULL_POINTER without a handler,
  // NS_ERROR_ALREADY_INITIALIZED when set up already.
  nsresult Setup(imXmppElementHandler* aHandler);
  // Drops the text and the tree; the socket calls this as it is destroyed.
  void Teardown();

  // The socket's document: the factory of every element the socket makes.
  nsIDOMDocument* Document() const { return mDocument; }

  // nsIContentSink
  nsresult WillParse() override;
  nsresult WillBuildModel() override;
  nsresult DidBuildModel() override;
  nsresult WillInterrupt() override;
  nsresult WillResume() override;
  nsresult SetParser(nsIParser* aParser) override;
  void FlushPendingNotifications(int32_t aType) override;
  nsresult SetDocumentCharset(const nsACString& aCharset) override;
  nsISupports* GetTarget() override;

  // nsIExpatSink
  nsresult HandleStartElement(const char16_t* aName, const char16_t** aAtts, uint32_t aAttsCount,
                              int32_t aIndex, uint32_t aLineNumber) override;
  nsresult HandleEndElement(const char16_t* aName) override;
  nsresult HandleComment(const char16_t* aText) override;
  nsresult HandleCDataSection(const char16_t* aData, uint32_t aLength) override;
  nsresult HandleDoctypeDecl(const nsAString& aSubset, const nsAString& aName,
                             const nsAString& aSystemId, const nsAString& aPublicId,
                             nsISupports* aCatalogData) override;
  nsresult HandleCharacterData(const char16_t* aData, uint32_t aLength) override;
  nsresult HandleProcessingInstruction(const char16_t* aTarget, const char16_t* aData) override;
  nsresult HandleXMLDeclaration(const char16_t* aVersion, const char16_t* aEncoding,
                                int32_t aStandalone) override;
  nsresult ReportError(const char16_t* aErrorText, const char16_t* aSourceText,
                       nsIScriptError* aError, PRBool* aReportFurther) override;

  ~imXmppStreamSink() override = default;

 private:
  void FlushText();
  // Drops the stanza the parser left unfinished, and its text.
  void DropUnfinishedStanza();

  nsCOMPtr<nsIDOMDocument> mDocument;
  nsCOMPtr<nsIDOMNode> mCurrent;
  nsCOMPtr<nsIDOMElement> mRoot;
  imXmppElementHandler* mHandler = nullptr;
  nsString mText;
  // A long run of text already in the tree, which mText is added to in
  // blocks instead of growing to the whole run first.
  nsCOMPtr<nsIDOMText> mLongText;
  // The dispatcher refused the stanza at mCurrent: it is complete, and
  // stays where it is.
  bool mStanzaRefused = false;
  // The elements open below the document; it chooses where the split
  // names of a start tag are looked up.
  size_t mDepth = 0;
  // The value of the attribute at hand while a start tag is built; a
  // member, so that its memory serves every tag of the stream.
  nsString mValue;
};
