/// @file
/// Character data nodes: text, CDATA sections and comments.
#pragma once

#include "nsIDOMNode.h"

/// A node that holds text.
class nsIDOMCharacterData : public nsIDOMNode {
 public:
  NS_DECLARE_IID("8a8f9220-88cc-447b-a575-219aaa3513d3");

  /// The text.
  virtual nsresult GetData(nsAString& aData) = 0;
  /// Replaces the text.
  virtual nsresult SetData(const nsAString& aData) = 0;
  /// Adds the characters at the end, as many times as need be, without
  /// copying what the node already holds.
  virtual nsresult AppendData(const nsAString& aData) = 0;
  /// The text's length in UTF-16 units.
  virtual nsresult GetLength(uint32_t* aLength) = 0;
};

class nsIDOMText : public nsIDOMCharacterData {
 public:
  NS_DECLARE_IID("a6cf9082-15b3-11d2-932e-00805f8add32");
};

class nsIDOMCDATASection : public nsIDOMText {
 public:
  NS_DECLARE_IID("a4239beb-7e74-4c51-b071-d22ae591e366");
};

class nsIDOMComment : public nsIDOMCharacterData {
 public:
  NS_DECLARE_IID("790887cd-f944-46e0-9f05-766bc18f220a");
};
