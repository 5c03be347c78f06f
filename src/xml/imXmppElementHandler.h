// Where the element builder hands the incoming stream's elements: the
// stream root at its start tag (ELEMENT_KIND_STREAM_START), every complete
// top-level element (ELEMENT_KIND_TOP_LEVEL) and the root at its end tag
// (ELEMENT_KIND_STREAM_END). A failure stops the parse with that code.
#pragma once

#include "nsIDOMElement.h"

class imXmppElementHandler {
 public:
  virtual nsresult DispatchElement(nsIDOMElement* aElement, uint16_t aKind) = 0;

 protected:
  ~imXmppElementHandler() = default;
};
