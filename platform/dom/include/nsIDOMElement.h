#pragma once

#include "nsIDOMNode.h"

/// An element: a name in a namespace, attributes and children.
class nsIDOMElement : public nsIDOMNode {
 public:
  NS_DECLARE_IID("a6cf9078-15b3-11d2-932e-00805f8add32");

  /// The qualified name ("stream:features").
  virtual nsresult GetTagName(nsAString& aTagName) = 0;
  /// The value of the attribute in no namespace named `aName`; empty when
  /// there is none.
  virtual nsresult GetAttribute(const nsAString& aName, nsAString& aValue) = 0;
  /// Sets or replaces the attribute in no namespace named `aName`. A name
  /// that is not an XML name, or a namespace declaration's name ("xmlns",
  /// "xmlns:..."), fails with NS_ERROR_INVALID_ARG.
  virtual nsresult SetAttribute(const nsAString& aName, const nsAString& aValue) = 0;
  /// Whether the attribute in no namespace named `aName` is set.
  virtual nsresult HasAttribute(const nsAString& aName, PRBool* aResult) = 0;
  /// Removes the attribute in no namespace named `aName`, if set.
  virtual nsresult RemoveAttribute(const nsAString& aName) = 0;
  /// The value of the attribute (`aNamespaceURI`, `aLocalName`); empty when
  /// there is none.
  virtual nsresult GetAttributeNS(const nsAString& aNamespaceURI, const nsAString& aLocalName,
                                  nsAString& aValue) = 0;
  /// Sets or replaces the attribute (`aNamespaceURI`, local part of
  /// `aQualifiedName`). An empty namespace means none. A prefix without a
  /// namespace, or the prefix "xmlns" (or the name "xmlns") outside the
  /// namespace "http://www.w3.org/2000/xmlns/", fails with
  /// NS_ERROR_INVALID_ARG.
  virtual nsresult SetAttributeNS(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                                  const nsAString& aValue) = 0;
  /// The descendant elements whose qualified name is `aName` ("*" for all),
  /// in document order, as they are at the time of the call.
  virtual nsresult GetElementsByTagName(const nsAString& aName, nsIDOMNodeList** aResult) = 0;

  /// Attributes in the order in which they were first set; an index past the
  /// end fails with NS_ERROR_INVALID_ARG.
  virtual nsresult GetAttributeCount(uint32_t* aCount) = 0;
  /// The attribute at `aIndex`, in the order of GetAttributeCount.
  virtual nsresult GetAttributeAt(uint32_t aIndex, nsAString& aNamespaceURI,
                                  nsAString& aQualifiedName, nsAString& aValue) = 0;
};
