/// @file
/// XML elements: stanzas and their parts, to read and to build.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nsIDOMElement.h"

namespace imclient {

/// A handle to an XML element of the platform's DOM: a stanza that arrived,
/// one being built, or a part of either. Copies share the element. A default
/// Element is null: reading it gives empty values and building on it does
/// nothing.
///
/// Elements belong to the thread that made them, normally the host's main
/// thread, where the socket runs; a child added with AddChild or AddText is
/// made on its parent's document. Texts are UTF-8.
class Element {
 public:
  Element() = default;
  /// Wraps a DOM element (null gives a null Element).
  explicit Element(nsCOMPtr<nsIDOMElement> aElement) : mElement(std::move(aElement)) {}

  /// A new element named `aName` in `aNamespace` (empty: no namespace), or a
  /// null Element when the name is not an XML name.
  static Element Create(std::string_view aName, std::string_view aNamespace);

  /// True unless the Element is null.
  explicit operator bool() const { return mElement != nullptr; }
  /// The DOM element, for the socket or the DOM's own operations.
  nsIDOMElement* Dom() const { return mElement.get(); }

  /// The local name ("message").
  std::string Name() const;
  /// The namespace URI; empty for none.
  std::string Namespace() const;
  /// The value of the attribute `aName` (in no namespace); empty when absent.
  std::string Attribute(std::string_view aName) const;
  /// Whether the attribute `aName` (in no namespace) is present.
  bool HasAttribute(std::string_view aName) const;
  /// The text of the element's text children, joined.
  std::string Text() const;

  /// The child elements in document order; with a name and a namespace, only
  /// those with that local name and namespace (an empty name or namespace
  /// matches any).
  std::vector<Element> Children(std::string_view aName = {},
                                std::string_view aNamespace = {}) const;
  /// The first of Children(aName, aNamespace), or a null Element.
  Element Child(std::string_view aName = {}, std::string_view aNamespace = {}) const;
  /// The text of Child(aName, aNamespace); empty when there is none.
  std::string ChildText(std::string_view aName, std::string_view aNamespace = {}) const;

  /// Sets or replaces an attribute; attributes are written in the order they
  /// were first set.
  Element& SetAttribute(std::string_view aName, std::string_view aValue);
  /// Appends a text child.
  Element& AddText(std::string_view aText);
  /// Appends a new child element in `aNamespace` and returns it.
  Element AddChild(std::string_view aName, std::string_view aNamespace);
  /// Appends a new child element in this element's namespace and returns it.
  Element AddChild(std::string_view aName);
  /// Appends `aChild` (detaching it from its parent first); `aChild` must
  /// have been made by Create on the same thread, or on this element's
  /// document.
  Element& Append(const Element& aChild);

 private:
  nsCOMPtr<nsIDOMElement> mElement;
};

}  // namespace imclient
