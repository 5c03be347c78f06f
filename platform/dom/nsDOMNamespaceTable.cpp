#include "nsDOMNamespaceTable.h"

nsDOMNamespaceURI nsDOMNamespaceTable::Share(std::u16string_view aURI) {
  if (aURI.empty()) return nullptr;
  for (const nsDOMNamespaceURI& known : mRecent) {
    if (known && NS_SameText(*known, aURI)) return known;
  }
  nsDOMNamespaceURI added = std::make_shared<const std::u16string>(aURI);
  mRecent[mNext] = added;
  mNext = (mNext + 1) % kSize;
  return added;
}
