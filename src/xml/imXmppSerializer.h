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
  // Nothing reaches the stream unless the whole text could be built, and
  // text that XML cannot carry (control characters other than TAB, LF and
  // CR, unpaired surrogates, U+FFFE, U+FFFF) is refused with
  // NS_ERROR_ILLEGAL_VALUE. An element in no namespace where the stream's
  // default namespace is in scope is written in that namespace, jabber:client.
  nsresult WriteElement(nsIDOMNode* aNode, uint16_t aKind, nsIOutputStream* aOutput);

  // Hands every byte to the blocking `aOutput`, however many Write calls
  // that takes; NS_ERROR_NOT_INITIALIZED without a stream.
  static nsresult WriteBytes(nsIOutputStream* aOutput, const char* aBytes, uint32_t aLength);

 private:
  // `aStreamDefault`: the stream's default namespace is the one in scope
  // where `aNode` is written.
  nsresult AppendNode(nsIDOMNode* aNode, bool aStreamDefault, nsAString& aOutput);
  static void AppendEndTag(nsIDOMNode* aNode, nsAString& aOutput);

  nsCOMPtr<nsIContentSerializer> mSerializer;
};
