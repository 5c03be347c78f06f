#include "nsDOMCheckedNames.h"

#include <array>
#include <string>

#include "nsDOMName.h"

namespace {

struct CheckedName {
  std::u16string qualifiedName;
  nsDOMNamespaceURI namespaceURI;
  size_t localOffset = 0;
  bool used = false;
};

// Each pair has one place, found from its lengths and a few of its units;
// a pair that lands on a taken place replaces what was there.
constexpr size_t kSize = 32;

size_t PlaceOf(std::u16string_view aNamespaceURI, std::u16string_view aQualifiedName) {
  size_t hash = aQualifiedName.size() * 31 + aNamespaceURI.size();
  if (!aQualifiedName.empty()) hash = hash * 7 + aQualifiedName.front() * 3 + aQualifiedName.back();
  if (!aNamespaceURI.empty()) hash = hash * 5 + aNamespaceURI.back();
  return hash % kSize;
}

thread_local std::array<CheckedName, kSize> tNames;

}  // namespace

nsresult NS_CheckNameCached(nsDOMNamespaceTable& aNamespaces, std::u16string_view aNamespaceURI,
                            std::u16string_view aQualifiedName, nsDOMNamespaceURI* aShared,
                            size_t* aLocalOffset) {
  CheckedName& entry = tNames[PlaceOf(aNamespaceURI, aQualifiedName)];
  if (entry.used && NS_SameText(entry.qualifiedName, aQualifiedName) &&
      NS_SameText(NS_NamespaceText(entry.namespaceURI), aNamespaceURI)) {
    *aShared = entry.namespaceURI;
    *aLocalOffset = entry.localOffset;
    return NS_OK;
  }
  size_t localOffset = 0;
  const nsresult rv = NS_CheckQualifiedName(aNamespaceURI, aQualifiedName, &localOffset);
  if (NS_FAILED(rv)) return rv;
  *aShared = aNamespaces.Share(aNamespaceURI);
  *aLocalOffset = localOffset;
  entry.qualifiedName = aQualifiedName;
  entry.namespaceURI = *aShared;
  entry.localOffset = localOffset;
  entry.used = true;
  return NS_OK;
}
