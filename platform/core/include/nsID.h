/// @file
/// Interface and class identifiers (UUIDs) in the component platform's layout.
#pragma once

#include "nsExport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

/// A 128-bit identifier of an interface (IID) or a class (CID).
struct nsID {
  uint32_t m0;    ///< The first group of digits.
  uint16_t m1;    ///< The second group.
  uint16_t m2;    ///< The third group.
  uint8_t m3[8];  ///< The last eight bytes.

  /// True when both identify the same thing.
  constexpr bool Equals(const nsID& other) const {
    // Every QueryInterface compares identifiers: at run time as two
    // 64-bit words, the layout having no padding. Hosts may build with
    // C++17, which has the compilers' built-in but not the library's name.
#if defined(__cpp_lib_is_constant_evaluated)
    bool atRunTime = !std::is_constant_evaluated();
#elif defined(__GNUC__) || defined(__clang__)
    bool atRunTime = !__builtin_is_constant_evaluated();
#else
    bool atRunTime = false;
#endif
    if (atRunTime) {
      static_assert(sizeof(nsID) == 2 * sizeof(uint64_t));
      uint64_t mine[2] = {};
      uint64_t theirs[2] = {};
      std::memcpy(mine, this, sizeof mine);
      std::memcpy(theirs, &other, sizeof theirs);
      return ((mine[0] ^ theirs[0]) | (mine[1] ^ theirs[1])) == 0;
    }
    if (m0 != other.m0 || m1 != other.m1 || m2 != other.m2) return false;
    for (int i = 0; i < 8; ++i) {
      if (m3[i] != other.m3[i]) return false;
    }
    return true;
  }
  /// Equals.
  constexpr bool operator==(const nsID& other) const { return Equals(other); }

  /// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lowercase.
  NS_EXPORT std::string ToString() const;

  /// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", with or without braces.
  /// Used at compile time for the identifiers written in the headers, where a
  /// malformed text fails the build.
  static constexpr nsID Parse(const char* text) {
    if (*text == '{') ++text;
    nsID id{};
    id.m0 = static_cast<uint32_t>(Hex(text, 8));
    text += 9;
    id.m1 = static_cast<uint16_t>(Hex(text, 4));
    text += 5;
    id.m2 = static_cast<uint16_t>(Hex(text, 4));
    text += 5;
    for (int i = 0; i < 8; ++i) {
      if (i == 2) ++text;  // the dash inside the last two groups
      id.m3[i] = static_cast<uint8_t>(Hex(text, 2));
      text += 2;
    }
    return id;
  }

 private:
  static constexpr uint64_t Hex(const char* text, int digits) {
    uint64_t value = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : throw "malformed identifier";
      value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
  }
};

/// An interface identifier.
using nsIID = nsID;
/// A class identifier.
using nsCID = nsID;

/// Declares an interface's identifier: every interface has it as its static
/// member `kIID`, made from its text ("xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx").
#define NS_DECLARE_IID(text) static constexpr nsIID kIID = nsID::Parse(text)
/// The identifier of `Interface`.
#define NS_GET_IID(Interface) (Interface::kIID)
