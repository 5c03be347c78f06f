/*
 * Builds request elements bottom-up through the DOM document it is given, handing the first
 * failing nsresult straight back, so a caller must check it before using or sending the element.
 */
#include "negotiation/imXmppRequestElements.h"

namespace {
// DOM accepts an attribute named "xmlns" in this namespace only.
constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";
constexpr char16_t kXmlns[] = u"xmlns";
}  // namespace

nsresult negotiation::CreateElement(nsIDOMDocument* aDocument, const char16_t* aNamespace,
                                    const char16_t* aName, nsCOMPtr<nsIDOMElement>& aElement) {
  return aDocument->CreateElementNS(nsString(aNamespace), nsString(aName),
                                    getter_AddRefs(aElement));
}

nsresult negotiation::CreateDeclaredElement(nsIDOMDocument* aDocument, const char16_t* aNamespace,
                                            const char16_t* aName,
                                            nsCOMPtr<nsIDOMElement>& aElement) {
  nsresult rv = negotiation::CreateElement(aDocument, aNamespace, aName, aElement);
  if (NS_FAILED(rv)) return rv;
  // If this fails, aElement already holds the element without its declaration.
  return aElement->SetAttributeNS(nsString(kXmlnsNamespace), nsString(kXmlns),
                                  nsString(aNamespace));
}

nsresult negotiation::AppendText(nsIDOMDocument* aDocument, nsIDOMElement* aParent,
                                 const nsAString& aText) {
  nsCOMPtr<nsIDOMText> text;
  nsresult rv = aDocument->CreateTextNode(aText, getter_AddRefs(text));
  if (NS_FAILED(rv)) return rv;
  return aParent->AppendChild(text, nullptr);
}

nsresult negotiation::AppendTextElement(nsIDOMDocument* aDocument, nsIDOMElement* aParent,
                                        const char16_t* aNamespace, const char16_t* aName,
                                        const nsAString& aText) {
  nsCOMPtr<nsIDOMElement> element;
  // No declaration is set on the child: "username" under a "query" declared as jabber:iq:auth is
  // in that namespace by inheritance.
  nsresult rv = CreateElement(aDocument, aNamespace, aName, element);
  if (NS_SUCCEEDED(rv)) rv = AppendText(aDocument, element, aText);
  // Attached last, so a failure in an earlier step leaves aParent as it was.
  if (NS_SUCCEEDED(rv)) rv = aParent->AppendChild(element, nullptr);
  return rv;
}
