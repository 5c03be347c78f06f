// NSPR's byte order conversions, for Windows builds.
#pragma once

#include <cstdint>

#include "prio.h"

inline uint16_t PR_htons(uint16_t aValue) {
  return static_cast<uint16_t>((aValue >> 8) | (aValue << 8));
}
inline uint16_t PR_ntohs(uint16_t aValue) { return PR_htons(aValue); }
