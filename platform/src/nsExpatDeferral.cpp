#include "nsExpatDeferral.h"

#include <dlfcn.h>

namespace {

constexpr char kSetDeferralName[] = "XML_SetReparseDeferralEnabled";

nsExpatDeferralOverride* sOverride = nullptr;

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

nsExpatSetDeferral NS_ExpatSetDeferral() {
  if (sOverride) return sOverride->mFunction;
  static const nsExpatSetDeferral function = FindSetDeferral();
  return function;
}

nsExpatDeferralOverride::nsExpatDeferralOverride(nsExpatSetDeferral aFunction)
    : mPrevious(sOverride), mFunction(aFunction) {
  sOverride = this;
}

nsExpatDeferralOverride::~nsExpatDeferralOverride() { sOverride = mPrevious; }
