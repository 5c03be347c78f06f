// Expat's reparse deferral, found in the library the process has loaded.
// Releases with it (2.6, and distributions' backports to older versions)
// hold back a token they could not finish until the text after it has
// grown a good deal, which keeps big tokens from being scanned again at
// every piece. A build cannot tell from the header it was compiled against:
// the library may be updated under it, so the function is looked up at run
// time.
#pragma once

#include <expat.h>

using nsExpatSetDeferral = XML_Bool (*)(XML_Parser, XML_Bool);

// The library's XML_SetReparseDeferralEnabled, or null when it has none.
nsExpatSetDeferral NS_ExpatSetDeferral();

// For tests: makes NS_ExpatSetDeferral answer `aFunction` for as long as
// the object lives, as if the library had that function (or none).
class nsExpatDeferralOverride {
 public:
  explicit nsExpatDeferralOverride(nsExpatSetDeferral aFunction);
  ~nsExpatDeferralOverride();
  nsExpatDeferralOverride(const nsExpatDeferralOverride&) = delete;
  nsExpatDeferralOverride& operator=(const nsExpatDeferralOverride&) = delete;

 private:
  nsExpatDeferralOverride* mPrevious;
  nsExpatSetDeferral mFunction;
  friend nsExpatSetDeferral NS_ExpatSetDeferral();
};
