// The incremental, namespace-aware XML parser and the sink interfaces it
// reports to.
#pragma once

#include "nsCOMPtr.h"
#include "nsString.h"

class nsIParser;

// Where a parse error was found; lines and columns count from 1.
class nsIScriptError : public nsISupports {
 public:
  NS_DECLARE_IID("cbe4c987-e81a-4a38-87a1-7e865e3ebb4e");
  virtual nsresult GetLineNumber(uint32_t* aLine) = 0;
  virtual nsresult GetColumnNumber(uint32_t* aColumn) = 0;
};

class nsIContentSink : public nsISupports {
 public:
  NS_DECLARE_IID("94ec4df1-6885-4b1f-8510-e35f4f36eaaa");

  virtual nsresult WillParse() = 0;
  // The parser starts a new document: called by its first Parse, not when
  // the sink is set, so that a parser created in the middle of another's
  // document leaves that document alone until it is fed.
  virtual nsresult WillBuildModel() = 0;
  // The parser has finished, has stopped, or is destroyed in the middle of
  // its document; called once per document.
  virtual nsresult DidBuildModel() = 0;
  virtual nsresult WillInterrupt() = 0;
  virtual nsresult WillResume() = 0;
  virtual nsresult SetParser(nsIParser* aParser) = 0;
  virtual void FlushPendingNotifications(int32_t aType) = 0;
  virtual nsresult SetDocumentCharset(const nsACString& aCharset) = 0;
  virtual nsISupports* GetTarget() = 0;
};

// The parser's events. A name is one string: the namespace URI, U+FFFF and
// the local name, then U+FFFF and the prefix when the name had one; or the
// local name alone when it is in no namespace. Attributes come as name and
// value pointers in pairs, ended by a null name; `aAttsCount` counts the
// strings before it. A failure from a handler stops the parse and is what
// the feeding call returns.
class nsIExpatSink : public nsISupports {
 public:
  NS_DECLARE_IID("f61c56b5-ea5b-42b4-ad3c-17416e72e238");

  virtual nsresult HandleStartElement(const char16_t* aName, const char16_t** aAtts,
                                      uint32_t aAttsCount, int32_t aIndex,
                                      uint32_t aLineNumber) = 0;
  virtual nsresult HandleEndElement(const char16_t* aName) = 0;
  virtual nsresult HandleComment(const char16_t* aText) = 0;
  virtual nsresult HandleCDataSection(const char16_t* aData, uint32_t aLength) = 0;
  virtual nsresult HandleDoctypeDecl(const nsAString& aSubset, const nsAString& aName,
                                     const nsAString& aSystemId, const nsAString& aPublicId,
                                     nsISupports* aCatalogData) = 0;
  virtual nsresult HandleCharacterData(const char16_t* aData, uint32_t aLength) = 0;
  virtual nsresult HandleProcessingInstruction(const char16_t* aTarget, const char16_t* aData) = 0;
  virtual nsresult HandleXMLDeclaration(const char16_t* aVersion, const char16_t* aEncoding,
                                        int32_t aStandalone) = 0;
  // The document is not well-formed. Setting `*aReportFurther` to false
  // tells the parser that nobody else needs to hear of it.
  virtual nsresult ReportError(const char16_t* aErrorText, const char16_t* aSourceText,
                               nsIScriptError* aError, PRBool* aReportFurther) = 0;
};

class nsIParser : public nsISupports {
 public:
  NS_DECLARE_IID("26c4abbe-a462-4110-a0a6-244bf39ae7d4");

  static constexpr int32_t kCharsetFromOtherComponent = 3;
  static constexpr int32_t eDTDMode_full_standards = 4;

  // The sink must also answer nsIExpatSink (NS_ERROR_NO_INTERFACE). The
  // parser keeps a reference to it and hands itself to its SetParser.
  virtual nsresult SetContentSink(nsIContentSink* aSink) = 0;
  virtual nsresult SetDocumentCharset(const nsACString& aCharset, int32_t aSource) = 0;
  // Parses the next piece of the document. `aKey` and `aMode` have no meaning
  // here, and the text is read as the UTF-16 it is, whatever encoding the
  // document declares. An empty piece that is not the last does nothing.
  // Every event that the text so far completes has reached the sink when
  // the call returns, however the document was cut into pieces.
  // Fails with NS_ERROR_XML_NOT_WELL_FORMED for malformed XML (the sink's
  // ReportError has been called), NS_ERROR_XML_LIMIT_EXCEEDED when an element
  // nests too deep, carries too many attributes, a child of the root element
  // is longer than the platform setting xmpp.max_stanza_bytes allows or
  // entities expand too far, or the failure a sink handler returned; after a
  // failure every further call fails the same way, and the parser has let go
  // of the text it held. NS_ERROR_NOT_INITIALIZED without a sink;
  // NS_ERROR_UNEXPECTED once a last call has ended the document.
  virtual nsresult Parse(const nsAString& aBuffer, void* aKey, const nsACString& aContentType,
                         PRBool aLastCall, int32_t aMode) = 0;
};

constexpr nsCID NS_PARSER_CID = nsID::Parse("2ce606b0-bee6-11d1-aad9-00805f8a3e14");
