#include "nsDOMDocument.h"
#include "nsPlatformComponents.h"

namespace {

class nsDOMImplementation final : public nsIDOMDOMImplementation {
 public:
  NS_DECL_ISUPPORTS

  nsresult CreateDocument(const nsAString& aNamespaceURI, const nsAString& aQualifiedName,
                          nsIDOMDocumentType* aDoctype, nsIDOMDocument** aResult) override;

 private:
  ~nsDOMImplementation() override = default;
};

NS_IMPL_ISUPPORTS(nsDOMImplementation, nsIDOMDOMImplementation)

nsresult nsDOMImplementation::CreateDocument(const nsAString& aNamespaceURI,
                                             const nsAString& aQualifiedName,
                                             nsIDOMDocumentType* aDoctype,
                                             nsIDOMDocument** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // This DOM has no document types of its own to attach.
  if (aDoctype) return NS_ERROR_NOT_IMPLEMENTED;
  nsCOMPtr<nsIDOMDocument> document = new nsDOMDocument;
  if (!aQualifiedName.empty()) {
    nsCOMPtr<nsIDOMElement> root;
    nsresult rv = document->CreateElementNS(aNamespaceURI, aQualifiedName, getter_AddRefs(root));
    if (NS_FAILED(rv)) return rv;
    rv = document->AppendChild(root, nullptr);
    if (NS_FAILED(rv)) return rv;
  }
  document.forget(aResult);
  return NS_OK;
}

}  // namespace

nsresult NS_NewDOMImplementation(nsISupports* aOuter, const nsIID& aIID, void** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  nsCOMPtr<nsIDOMDOMImplementation> implementation = new nsDOMImplementation;
  return implementation->QueryInterface(aIID, aResult);
}
