// On GNU Libidn's stringprep, which carries the tables of RFC 3454 that
// RFC 4013 builds on.
#include "sasl/imSaslPrep.h"

#include <stringprep.h>

#include <cstdlib>
#include <memory>

namespace {
constexpr char kProfile[] = "SASLprep";
}  // namespace

bool imSaslPrep(const nsACString& aUtf8, nsACString& aPrepared) {
  // The library reads a zero-terminated string: a zero byte would cut it.
  if (aUtf8.find('\0') != nsACString::npos) return false;
  char* prepared = nullptr;
  if (stringprep_profile(aUtf8.c_str(), &prepared, kProfile, Stringprep_profile_flags(0)) !=
      STRINGPREP_OK) {
    return false;
  }
  std::unique_ptr<char, decltype(&std::free)> owned(prepared, std::free);
  aPrepared = prepared;
  return true;
}
