// The checks on the names that the DOM accepts for elements and attributes
// (XML 1.0 fifth edition, Namespaces in XML), and the reserved namespaces.
#pragma once

#include <cstddef>
#include <string_view>

#include "nsError.h"

inline constexpr std::u16string_view kXMLNamespace = u"http://www.w3.org/XML/1998/namespace";
inline constexpr std::u16string_view kXMLNSNamespace = u"http://www.w3.org/2000/xmlns/";

// True when `aName` is an XML Name (colons allowed anywhere).
bool NS_IsXMLName(std::u16string_view aName);

// Checks a qualified name in `aNamespaceURI`: an XML Name with at most one
// ":" that is neither first nor last, no prefix without a namespace, the
// prefix "xml" only for its own namespace, and the prefix or name "xmlns"
// exactly in the namespace of namespace declarations. On success
// `*aLocalOffset` is where the local name starts (0 without a prefix).
// Any violation is NS_ERROR_INVALID_ARG.
nsresult NS_CheckQualifiedName(std::u16string_view aNamespaceURI,
                               std::u16string_view aQualifiedName, size_t* aLocalOffset);
