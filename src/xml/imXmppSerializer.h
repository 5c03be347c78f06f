// The outgoing side: a DOM element (or the start or end tag of one) turned
// into UTF-8 markup and written to an output stream in one piece.
#pragma once

#include "nsIContentSerializer.h"
#include "nsIStreams.h"

class imXmppSerializer {
 public:
  // Creates and initialises the "text/xml" content serializer.
  nsresult Setup();
  void Teardown();

  // Writes the part of `aNode` that `aKind` names to `aOutput`: the start
  // tag left open (ELEMENT_KIND_STREAM_START), the end tag
  // (ELEMENT_KIND_STREAM_END), or the whole element (any other kind).
  // Nothing reaches the stream unless the whole text could be built.
  nsresult WriteElement(nsIDOMNode* aNode, uint16_t aKind, nsIOutputStream* aOutput);

  // Hands every byte to the blocking `aOutput`, however many Write calls
  // that takes; NS_ERROR_NOT_INITIALIZED without a stream.
  static nsresult WriteBytes(nsIOutputStream* aOutput, const char* aBytes, uint32_t aLength);

 private:
  nsresult AppendNode(nsIDOMNode* aNode, nsAString& aOutput);
  static void AppendEndTag(nsIDOMNode* aNode, nsAString& aOutput);

  nsCOMPtr<nsIContentSerializer> mSerializer;
  // An element with one child: as the "ending element" of a start tag it
  // makes the serializer leave the tag open.
  nsCOMPtr<nsIDOMElement> mDummyParent;
};
