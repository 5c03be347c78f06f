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

// Turns deferral on for `aParser` where the loaded library has it, and
// returns the library's XML_SetReparseDeferralEnabled; null where the
// library has none, which then never holds anything back.
nsExpatSetDeferral NS_ExpatUseDeferral(XML_Parser aParser);

// For tests: while one lives, parsers are set up as on a library without
// deferral (turned off where the library has it, and no function).
class nsExpatWithoutDeferral {
 public:
  nsExpatWithoutDeferral();
  ~nsExpatWithoutDeferral();
  nsExpatWithoutDeferral(const nsExpatWithoutDeferral&) = delete;
  nsExpatWithoutDeferral& operator=(const nsExpatWithoutDeferral&) = delete;
};
