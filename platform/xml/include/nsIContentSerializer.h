// Turns DOM nodes into markup text.
#pragma once

#include "nsIDOMElement.h"
#include "nsIDOMText.h"

class nsIContentSerializer : public nsISupports {
 public:
  NS_DECLARE_IID("0921afbc-4c6f-4249-a7f5-32e491bf6e32");

  virtual nsresult Init(uint32_t aFlags, uint32_t aWrapColumn, const char* aCharset,
                        PRBool aIsCopying) = 0;
  // Appends the character data between `aStart` and `aEnd` (-1: the end),
  // escaped as XML text.
  virtual nsresult AppendText(nsIDOMText* aText, int32_t aStartOffset, int32_t aEndOffset,
                              nsAString& aStr) = 0;
  // Appends the start tag of `aElement`: "/>" when `aOriginalElement` has no
  // children, ">" otherwise. The declarations in scope are those of the
  // element itself, of its DOM ancestors and, below them, of the latest
  // start tag left open. A namespace (of the element or of a prefixed
  // attribute) not declared in scope gets a declaration; an element in no
  // namespace under a default namespace gets xmlns="". A start tag left open
  // (`aOriginalElement` is another element, with children) begins a new
  // scope: it does not rely on the previous open tag's declarations, and its
  // own stay in force for every later element until the next open tag.
  virtual nsresult AppendElementStart(nsIDOMElement* aElement, nsIDOMElement* aOriginalElement,
                                      nsAString& aStr) = 0;
};

constexpr const char* NS_CONTENTSERIALIZER_XML_CONTRACTID =
    "@mozilla.org/layout/contentserializer;1?mimetype=text/xml";
