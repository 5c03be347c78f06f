// Expat's reparse deferral on Windows builds, which compile Expat into the
// module from Debian's patched sources (that release has the deferral):
// the function is called directly, with no run-time lookup in a loaded
// library.
#include "nsExpatDeferral.h"

namespace {
int sWithoutDeferral = 0;
}  // namespace

nsExpatSetDeferral NS_ExpatUseDeferral(XML_Parser aParser) {
  if (sWithoutDeferral) {
    XML_SetReparseDeferralEnabled(aParser, XML_FALSE);
    return nullptr;
  }
  XML_SetReparseDeferralEnabled(aParser, XML_TRUE);
  return XML_SetReparseDeferralEnabled;
}

nsExpatWithoutDeferral::nsExpatWithoutDeferral() { ++sWithoutDeferral; }
nsExpatWithoutDeferral::~nsExpatWithoutDeferral() { --sWithoutDeferral; }
