/// @file
/// Names and one-line meanings of every result code a host can meet: the
/// module's own (IM_ERROR_...) and the platform's (NS_...).
///
/// The two functions are plain C symbols of the module's library, so a host
/// that loads the module at run time can also find them with dlsym.
#pragma once

#include <cstdio>
#include <string>

#include "nsError.h"

extern "C" {
/// The code's name, as in "IM_ERROR_AUTH_FAILED" or "NS_ERROR_NET_TIMEOUT";
/// null for a code neither the module nor the platform defines.
NS_EXPORT const char* IM_ErrorName(nsresult aCode);

/// What the code means, in one line without a final period ("the server
/// did not answer in time"); null for a code neither the module nor the
/// platform defines.
NS_EXPORT const char* IM_ErrorText(nsresult aCode);
}

/// The code as a host shows it to a person: its name, its number and its
/// meaning, as in "IM_ERROR_AUTH_FAILED (0x807b0007): authentication failed
/// ...". An unknown code gives its number alone.
inline std::string IM_DescribeResult(nsresult aCode) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08x", aCode);
  const char* name = IM_ErrorName(aCode);
  const char* meaning = IM_ErrorText(aCode);
  std::string text = name ? std::string(name) + " (" + number + ")" : std::string(number);
  if (meaning) text += std::string(": ") + meaning;
  return text;
}
