#include "nsExpatDeferral.h"

#include <dlfcn.h>

namespace {

constexpr char kSetDeferralName[] = "XML_SetReparseDeferralEnabled";

int sWithoutDeferral = 0;

// Asks the very library that provides the parser's other functions: a host
// that loaded this module privately keeps that library out of the global
// scope, where a plain lookup would not find it.
nsExpatSetDeferral FindSetDeferral() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&XML_ParserCreateNS), &info) && info.dli_fname) {
    if (void* library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD)) {
      void* found = dlsym(library, kSetDeferralName);
      dlclose(library);
      if (found) return reinterpret_cast<nsExpatSetDeferral>(found);
    }
  }
  return reinterpret_cast<nsExpatSetDeferral>(dlsym(RTLD_DEFAULT, kSetDeferralName));
}

}  // namespace

nsExpatSetDeferral NS_ExpatUseDeferral(XML_Parser aParser) {
  static const nsExpatSetDeferral setDeferral = FindSetDeferral();
  if (!setDeferral) return nullptr;
  if (sWithoutDeferral) {
    setDeferral(aParser, XML_FALSE);
    return nullptr;
  }
  setDeferral(aParser, XML_TRUE);
  return setDeferral;
}

nsExpatWithoutDeferral::nsExpatWithoutDeferral() { ++sWithoutDeferral; }
nsExpatWithoutDeferral::~nsExpatWithoutDeferral() { --sWithoutDeferral; }
