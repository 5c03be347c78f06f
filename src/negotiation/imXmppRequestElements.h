// Building blocks of the negotiation's requests. Every element comes from
// the socket's document and is never attached to it.
#pragma once

#include "nsIDOMDocument.h"

namespace negotiation {

// An element in `aNamespace`.
nsresult CreateElement(nsIDOMDocument* aDocument, const char16_t* aNamespace, const char16_t* aName,
                       nsCOMPtr<nsIDOMElement>& aElement);
// An element in `aNamespace` that carries its own namespace declaration, so
// that it reads the same wherever it is written.
nsresult CreateDeclaredElement(nsIDOMDocument* aDocument, const char16_t* aNamespace,
                               const char16_t* aName, nsCOMPtr<nsIDOMElement>& aElement);
// Appends a text node holding `aText` to `aParent`.
nsresult AppendText(nsIDOMDocument* aDocument, nsIDOMElement* aParent, const nsAString& aText);

// Appends an element in `aNamespace` holding one text node (empty text
// included) to `aParent`.
nsresult AppendTextElement(nsIDOMDocument* aDocument, nsIDOMElement* aParent,
                           const char16_t* aNamespace, const char16_t* aName,
                           const nsAString& aText);

}  // namespace negotiation
