// The qualified names most recently checked on this thread, with their
// namespace. A stream names the same few elements and attributes ("message",
// "body", "from", "to", "id" in "jabber:client" or none) in every stanza, so
// each pair is checked and its namespace shared once, not for every node.
// One small table per thread, not per document: an idle document costs
// nothing more, and a peer that names ever new elements only replaces
// entries.
#pragma once

#include <cstddef>
#include <string_view>

#include "nsDOMNamespaceTable.h"
#include "nsError.h"

// Checks `aQualifiedName` in `aNamespaceURI` as NS_CheckQualifiedName does
// (same failures); on success `*aLocalOffset` is where the local name
// starts and `*aShared` the namespace to keep, from the thread's table or
// from `aNamespaces` for a pair it did not hold.
nsresult NS_CheckNameCached(nsDOMNamespaceTable& aNamespaces, std::u16string_view aNamespaceURI,
                            std::u16string_view aQualifiedName, nsDOMNamespaceURI* aShared,
                            size_t* aLocalOffset);
