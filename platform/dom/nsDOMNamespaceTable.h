// The namespace URIs of one document's elements and attributes. A stream
// names the same few namespaces in every stanza, so its nodes share one
// copy of each recent URI instead of each holding a copy of its own.
#pragma once

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using nsDOMNamespaceURI = std::shared_ptr<const std::u16string>;

// Equal texts, compared as bytes: the library compares those in blocks,
// where the character traits compare unit by unit. Names and namespaces
// are compared for every attribute of every stanza.
inline bool NS_SameText(std::u16string_view aLeft, std::u16string_view aRight) {
  return aLeft.size() == aRight.size() &&
         (aLeft.empty() ||
          std::memcmp(aLeft.data(), aRight.data(), aLeft.size() * sizeof(char16_t)) == 0);
}

// The text of a shared URI; empty for no namespace.
inline std::u16string_view NS_NamespaceText(const nsDOMNamespaceURI& aURI) {
  return aURI ? std::u16string_view(*aURI) : std::u16string_view();
}

class nsDOMNamespaceTable {
 public:
  // A shared copy of `aURI`; null for no namespace.
  nsDOMNamespaceURI Share(std::u16string_view aURI);

 private:
  // Few enough to be searched one by one. A new URI takes the place of the
  // one that came in longest ago (which lives on in its nodes), so a peer
  // that names ever new namespaces cannot make the table grow.
  static constexpr size_t kSize = 8;
  std::array<nsDOMNamespaceURI, kSize> mRecent;
  size_t mNext = 0;
};
